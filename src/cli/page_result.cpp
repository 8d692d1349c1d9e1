#include "cli/page_result.h"

#include "cli/output.h"
#include "cli/partial.h"

namespace mavo::cli {

PageShape shape_of(const page::AnalyzedPage& page) {
    return {
        .title = page.tree.title, .action_count = page.actions.size(), .section_count = page.tree.root.children.size()};
}

void add_partial_info(Json& result, const page::AnalyzedPage& fetched, const PageShape& shape,
                      const agent::ScriptSummary& scripts, bool forms_cut, const SurfaceCuts& cuts) {
    const ScriptOutcome outcome = script_outcome_name(scripts.failures);
    bool has_warning = outcome.has_warning;
    std::string reason(outcome.reason);
    if (auto failure_class = fetched.failure_class()) {
        has_warning = true;
        reason = std::move(*failure_class);
    }
    PartialVerdict verdict =
        is_partial_result(has_warning, reason, shape.title, shape.action_count, shape.section_count, scripts.failures);
    if (scripts.hydrate_failed)
        verdict = {.partial = true, .reason = "script_crash"};
    serialize_partial_info(result, with_forms_cut(with_surface_cuts(std::move(verdict), cuts), forms_cut),
                           scripts.failures, scripts.console_errors_count);
}

OrExit<> write_receipt(const artifact::ReceiptOptions& options, const net::FetchEngine& fetcher, const Url& url) {
    return or_report(artifact::run_trace_and_sign_receipt(agent::receipt_page_opener(fetcher),
                                                          artifact::open_url_trace(url), options),
                     ExitCode::Failure);
}

} // namespace mavo::cli
