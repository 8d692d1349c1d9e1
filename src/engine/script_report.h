#pragma once

#include "base/json_fwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What became of the script elements of a document.
namespace mavo::engine {

/// What a load does with a script element that has a `src`.
enum class FetchPolicy {
    /// Writes a console warning.
    Skip,
    /// Writes a console error.
    Disabled,
    Fetch,
};

struct ScriptFailure {
    enum class Reason { ScriptCrash, FetchFailed, ImportMapParseError };

    /// "script_crash", "fetch_failed" or "importmap_parse_error".
    std::string_view reason_text() const;

    Reason reason = Reason::ScriptCrash;
    std::string message;
    /// None for an inline script.
    std::optional<std::string> url;
    std::optional<uint32_t> line;
};

struct ScriptRunReport {
    /// An object of the four counters, under their names here.
    Json to_json() const;

    uint64_t executed = 0;
    uint64_t executed_with_error = 0;
    /// Elements with a `src`, whatever became of them.
    uint64_t external_handled = 0;
    /// Import maps count here too.
    uint64_t skipped_non_script_type = 0;
};

} // namespace mavo::engine
