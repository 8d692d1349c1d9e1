#include "cli/fetch.h"
#include "cli/output.h"
#include "cli/verbs/verbs.h"
#include "page/page_json.h"

namespace mavo::cli {

ExitCode cmd_tree(Args args) {
    const CommonNetFlags flags = TRY(parse_common_net_flags(args));
    if (flags.positionals.empty())
        return usage_error("usage: mavo tree <url> [--timeout DUR]");
    page::AnalyzedPage page =
        TRY(fetch_page_or_emit_error(flags.positionals[0], flags.timeout_ms, page::Surfaces::Tree));
    // The tree is all that is printed, and the parse would stand beside its form.
    page.document = html::Document();
    return print_result(page::serialize_html_tree(page.tree));
}

} // namespace mavo::cli
