/*
 * Reduces what went wrong with a page to one verdict and writes it into the page's JSON result.
 * The reason from script_outcome_name can feed is_partial_result, which weighs it against title
 * and content. The two functions for cuts then take a verdict and pass it on unchanged if it is
 * already partial, so the cause applied first stays the reason. Nothing is kept between calls, and
 * the order in which a caller chains them decides which reason is seen.
 */
#include "cli/partial.h"

#include "base/text.h"
#include "page/page_json.h"

#include <algorithm>

namespace mavo::cli {

namespace {

using Reason = engine::ScriptFailure::Reason;

Json serialize_failure(const engine::ScriptFailure& failure) {
    Json object{{"url", value_or_null(failure.url)},
                {"reason", failure.reason_text()},
                {"message", page::text_value(failure.message)}};
    // A failure without a line has no "line" member at all, rather than a null one.
    if (failure.line)
        object["line"] = *failure.line;
    return object;
}

} // namespace

ScriptOutcome script_outcome_name(std::span<const engine::ScriptFailure> failures) {
    for (const engine::ScriptFailure& failure : failures) {
        // The order of the failures decides, not their gravity: a failed fetch listed ahead of a
        // crash gives "fetch_failed".
        switch (failure.reason) {
        case Reason::ScriptCrash:
        case Reason::ImportMapParseError: return {true, "script_crash"};
        case Reason::FetchFailed: return {true, "fetch_failed"};
        }
    }
    return {};
}

// An estimate made without building any JSON: a message of 40 bytes with a URL of 60 counts as 256
// + 40 + 60 = 356.
size_t failed_scripts_bytes(std::span<const engine::ScriptFailure> failures) {
    constexpr size_t OBJECT_BYTES = 256;
    size_t bytes = 0;
    for (const engine::ScriptFailure& failure : failures)
        bytes += OBJECT_BYTES + failure.message.size() + (failure.url ? failure.url->size() : 0);
    return bytes;
}

PartialVerdict is_partial_result(bool has_warning, std::string_view reason, std::string_view title, size_t action_count,
                                 size_t section_count, std::span<const engine::ScriptFailure> failures) {
    if (!has_warning)
        return {false, std::string(reason)};
    // The reason "script_crash" also covers a bad import map and scripts with a URL, so the
    // failures themselves are searched for a crash without one.
    const bool inline_crash = std::ranges::any_of(failures, [](const engine::ScriptFailure& failure) {
        return !failure.url && failure.reason == Reason::ScriptCrash;
    });
    // Either actions or sections are enough as content, and a title of blanks counts as none. With
    // a title and 3 actions, "fetch_failed" is dropped and the reason becomes "ok", while
    // "http_503" stays partial.
    if (reason.starts_with("http_") || is_one_of(reason, {"cloudflare_challenge", "bot_challenge"}) || inline_crash ||
        (action_count == 0 && section_count == 0) || trim(title).empty())
        return {true, std::string(reason)};
    return {};
}

SurfaceCuts cuts_of(const page::AnalyzedPage& page) {
    return {.markup = page.markup_cut,
            .nodes = page.nodes_cut,
            .sections = page.tree.cut,
            .actions = page.actions_cut,
            .inline_data = page.inline_data_cut};
}

PartialVerdict with_surface_cuts(PartialVerdict verdict, const SurfaceCuts& cuts) {
    if (verdict.partial)
        return verdict;
    // The order of this list is the order of precedence, so a new cut must be placed with care.
    for (const auto& [cut, reason] : {std::pair{cuts.markup, "markup_truncated"},
                                      {cuts.nodes, "nodes_truncated"},
                                      {cuts.sections, "sections_truncated"},
                                      {cuts.actions, "actions_truncated"},
                                      {cuts.inline_data, "inline_data_truncated"},
                                      {cuts.console, "console_truncated"}}) {
        if (cut)
            return {.partial = true, .reason = reason};
    }
    return verdict;
}

PartialVerdict with_forms_cut(PartialVerdict verdict, bool forms_cut) {
    if (forms_cut && !verdict.partial)
        return {.partial = true, .reason = "forms_truncated"};
    return verdict;
}

void serialize_partial_info(Json& result, const PartialVerdict& verdict,
                            std::span<const engine::ScriptFailure> failures, uint64_t console_errors_count) {
    // A null result stays null too, where assigning by key would turn it into an object; on an
    // array or a string it would throw.
    if (!result.is_object())
        return;
    Json failed = page::list_of(failures.size(), [&](size_t index) { return serialize_failure(failures[index]); });
    result["partial"] = verdict.partial;
    result["partial_reason"] = verdict.reason;
    result["failed_scripts"] = std::move(failed);
    result["console_errors_count"] = console_errors_count;
}

} // namespace mavo::cli
