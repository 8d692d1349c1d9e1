#pragma once

#include "base/json.h"
#include "engine/script_report.h"
#include "page/page.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// What marks a page result as incomplete. Every page result of `open`, `read`, `batch` and the server carries the four
// members, complete or not: "partial", "partial_reason", "failed_scripts" and "console_errors_count".
namespace mavo::cli {

struct ScriptOutcome {
    /// Whether a failure is worth a second look.
    bool has_warning = false;
    /// "script_crash", "fetch_failed" or "ok".
    std::string_view reason = "ok";
};

/// The first crash, bad import map or failed fetch among the page's scripts decides.
ScriptOutcome script_outcome_name(std::span<const engine::ScriptFailure> failures);

/// Roughly what the "failed_scripts" of `failures` hold once made: their texts, and a few hundred bytes an object.
size_t failed_scripts_bytes(std::span<const engine::ScriptFailure> failures);

struct PartialVerdict {
    bool partial = false;
    /// "ok" when the result is complete.
    std::string reason = "ok";
};

/// Decides whether a warning makes a page partial. `reason` is that of the scripts, or the page's failure class, which
/// takes its place. A warning is dropped for a page with a title and content, unless an error status, a bot wall or
/// a crashed inline script stands behind it.
PartialVerdict is_partial_result(bool has_warning, std::string_view reason, std::string_view title, size_t action_count,
                                 size_t section_count, std::span<const engine::ScriptFailure> failures);

/// What of a page was cut at a cap, its forms aside.
struct SurfaceCuts {
    bool markup = false;
    bool nodes = false;
    bool sections = false;
    bool actions = false;
    bool inline_data = false;
    bool console = false;
};

/// Those of a page as analysed. The console is the caller's to add.
SurfaceCuts cuts_of(const page::AnalyzedPage& page);

/// A page that nothing else made partial is partial with the reason of its first cut in this order: "markup_truncated",
/// "nodes_truncated", "sections_truncated", "actions_truncated", "inline_data_truncated", "console_truncated".
PartialVerdict with_surface_cuts(PartialVerdict verdict, const SurfaceCuts& cuts);

/// A page that nothing else made partial is partial with "forms_truncated" when its forms reached their cap.
PartialVerdict with_forms_cut(PartialVerdict verdict, bool forms_cut);

/// Sets the four members on `result`, when it is an object.
void serialize_partial_info(Json& result, const PartialVerdict& verdict,
                            std::span<const engine::ScriptFailure> failures, uint64_t console_errors_count);

} // namespace mavo::cli
