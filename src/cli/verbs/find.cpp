#include "base/text.h"
#include "cli/fetch.h"
#include "cli/output.h"
#include "cli/verbs/verbs.h"
#include "page/views.h"

namespace mavo::cli {

namespace {

constexpr std::string_view USAGE =
    "usage: mavo find <url> [--role X] [--name SUBSTR] [--section /path] [--timeout DUR]";

/// The words after the URL, two at a time.
OrExit<page::ActionFilter> parse_filters(Args words) {
    page::ActionFilter filter;
    for (ArgReader pairs(words); !pairs.done();) {
        if (pairs.take("--role"))
            filter.role = TRY(pairs.value());
        else if (pairs.take("--name"))
            filter.name = TRY(pairs.value());
        else if (pairs.take("--section"))
            filter.section = TRY(pairs.value());
        else
            return usage_error("unknown flag `{}`\n{}", escape_control_characters(pairs.next()), USAGE);
    }
    return filter;
}

} // namespace

ExitCode cmd_find(Args args) {
    const CommonNetFlags flags = TRY(parse_common_net_flags(args));
    if (flags.positionals.empty())
        return usage_error("{}", USAGE);
    const page::ActionFilter filter = TRY(parse_filters(Args(flags.positionals).subspan(1)));
    const page::AnalyzedPage page =
        TRY(fetch_page_or_emit_error(flags.positionals[0], flags.timeout_ms, page::Surfaces::Actions));
    return print_result(page::find_view(page, filter));
}

} // namespace mavo::cli
