#include "cli/fetch.h"
#include "cli/output.h"
#include "cli/verbs/verbs.h"
#include "page/views.h"

namespace mavo::cli {

ExitCode cmd_ls(Args args) {
    const CommonNetFlags flags = TRY(parse_common_net_flags(args));
    if (flags.positionals.empty())
        return usage_error("usage: mavo ls <url> [path] [--timeout DUR]");
    const std::string path = flags.positionals.size() > 1 ? flags.positionals[1] : "/";
    const page::AnalyzedPage page =
        TRY(fetch_page_or_emit_error(flags.positionals[0], flags.timeout_ms, page::Surfaces::Tree));
    return print_result(TRY(or_report(page::ls_view(page, path), ExitCode::Failure, "ls failed: ")));
}

} // namespace mavo::cli
