/*
 * Puts the outcome of a script run into output form: failure reasons as fixed words, and the
 * counters as a JSON object.
 */
#include "engine/script_report.h"

#include "base/json.h"

namespace mavo::engine {

std::string_view ScriptFailure::reason_text() const {
    // Indexed by the enumerator's value, so the order here must follow Reason.
    constexpr std::string_view TEXTS[] = {"script_crash", "fetch_failed", "importmap_parse_error"};
    return TEXTS[std::to_underlying(reason)];
}

Json ScriptRunReport::to_json() const {
    return {
        {"executed", executed},
        {"executed_with_error", executed_with_error},
        {"external_handled", external_handled},
        {"skipped_non_script_type", skipped_non_script_type},
    };
}

} // namespace mavo::engine
