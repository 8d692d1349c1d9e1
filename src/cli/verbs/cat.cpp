#include "cli/fetch.h"
#include "cli/output.h"
#include "cli/verbs/verbs.h"
#include "page/views.h"

namespace mavo::cli {

ExitCode cmd_cat(Args args) {
    const CommonNetFlags flags = TRY(parse_common_net_flags(args));
    if (flags.positionals.size() < 2)
        return usage_error("usage: mavo cat <url> <path|@ref> [--timeout DUR]");
    const std::string& target = flags.positionals[1];
    // A ref names an action, anything else a section.
    const page::Surfaces surfaces = target.starts_with('@') ? page::Surfaces::Actions : page::Surfaces::Tree;
    const page::AnalyzedPage page = TRY(fetch_page_or_emit_error(flags.positionals[0], flags.timeout_ms, surfaces));
    auto view = page::cat_view(page, target);
    if (!view && view.error().kind == page::CatErrorKind::NoElement)
        return usage_error("{}", view.error().message);
    if (!view)
        return failure("cat failed: {}", view.error().message);
    return print_result(*view);
}

} // namespace mavo::cli
