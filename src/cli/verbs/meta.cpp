#include "cli/fetch.h"
#include "cli/output.h"
#include "cli/verbs/verbs.h"
#include "page/page_json.h"

namespace mavo::cli {

ExitCode cmd_meta(Args args) {
    const CommonNetFlags flags = TRY(parse_common_net_flags(args));
    if (flags.positionals.empty())
        return usage_error("usage: mavo meta <url> [--timeout DUR]");
    const page::AnalyzedPage page =
        TRY(fetch_page_or_emit_error(flags.positionals[0], flags.timeout_ms, page::Surfaces::Metadata));
    return print_result(page::serialize_metadata(page.metadata));
}

} // namespace mavo::cli
