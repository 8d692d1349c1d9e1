#include "cli/fetch.h"

#include "base/number.h"
#include "cli/envelope.h"
#include "cli/output.h"

#include <algorithm>

namespace mavo::cli {

namespace {

Result<Url> parse_url_argument(std::string_view text) {
    const auto control = std::ranges::find_if(text, [](uint8_t byte) { return byte < 0x20 || byte == 0x7F; });
    if (control != text.end()) {
        return fail("URL contains control characters (first at byte {}); refusing to fetch a silently-rewritten target",
                    control - text.begin());
    }
    return with_prefix(fmt::format("invalid URL `{}`: ", text), Url::parse(text));
}

} // namespace

OrExit<Url> validate_page_url(std::string_view text) {
    auto url = parse_url_argument(text);
    if (!url)
        return emit_usage_error("invalid_url", url.error().message);
    return std::move(*url);
}

std::optional<std::chrono::milliseconds> request_timeout(uint64_t timeout_ms) {
    return timeout_ms == 0 ? std::nullopt : std::optional(clamped_duration(timeout_ms));
}

namespace {

/// Measured, above what the body held: a page of a few hundred bytes holds a quarter of a megabyte (a batch of 64
/// such pages on 32 slots peaks 7.5 MiB above the same batch on one), a page of 20 MB of paragraphs of links peaks at
/// 22 times its markup, one of 20 MB of headings, paragraphs and links at 17 times, and one of 33 MB that reaches the
/// node cap at 7 times. The caps on nodes, actions and sections bound what any page may come to: a page of the markup
/// cap's size stays under 512 MiB.
constexpr size_t PAGE_BASE_MEMORY = size_t{1} << 20;
constexpr size_t PAGE_MEMORY_PER_BYTE = 24;
constexpr size_t LARGEST_PAGE_MEMORY = size_t{512} << 20;

} // namespace

Result<MemoryAccount::Reservation>
room_for_page(size_t bytes, std::optional<std::chrono::steady_clock::time_point> wait_until, size_t beside) {
    MemoryAccount& account = MemoryAccount::process();
    const size_t needed = std::min(PAGE_BASE_MEMORY + PAGE_MEMORY_PER_BYTE * bytes, LARGEST_PAGE_MEMORY) + beside;
    auto room = wait_until ? account.reserve_waiting(needed, wait_until) : account.reserve(needed);
    if (room)
        return std::move(*room);
    return fail("no room for the page of {} bytes: {}", bytes, account.holders());
}

net::FetchEngine build_page_client(uint64_t timeout_ms) {
    return net::FetchEngine({.timeout = request_timeout(timeout_ms)});
}

Exit FetchAttempt::report(const net::FetchError& error) const {
    if (error.is_timeout())
        emit_timeout_error(url, timeout_ms, elapsed_ms(start));
    else if (error.is_private_network_blocked())
        emit_private_network_blocked(url);
    else if (!emit_data_url_error(url, error))
        print_error("{}{}", prefix, error.message);
    return Exit(ExitCode::Failure);
}

OrExit<CommonNetFlags> parse_common_net_flags(Args args) {
    CommonNetFlags flags;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--timeout"))
            flags.timeout_ms = TRY(parse_timeout_value(words));
        else
            flags.positionals.push_back(words.next());
    }
    return flags;
}

OrExit<page::AnalyzedPage> fetch_page_or_emit_error(std::string_view url, uint64_t timeout_ms,
                                                    page::Surfaces surfaces) {
    const Url parsed = TRY(validate_page_url(url));
    const net::FetchEngine fetcher = build_page_client(timeout_ms);
    const FetchAttempt attempt{.url = url, .timeout_ms = timeout_ms};
    net::FetchedDocument fetched = TRY(attempt.or_report(fetcher.fetch(parsed)));
    return page::analyze_page(std::string(url), std::move(fetched), surfaces);
}

} // namespace mavo::cli
