#include "cli/fetch.h"

#include "base/number.h"
#include "cli/envelope.h"
#include "cli/output.h"
#include "html/parser.h"
#include "page/actions.h"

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

/// Measured at the peak of a page's analysis and JSON, above what the body held: a page of a few hundred bytes holds a
/// quarter of a megabyte (a batch of 64 such pages on 32 slots peaks 7.5 MiB above the same batch on one); 5 MB of
/// text, of `div`s, of a table or of spans with many attributes 8 to 12 times the markup; and each element that becomes
/// an action 0.8 to 1.4 KiB more (5 MB of paragraphs of links peaked at 38 times the markup, 5 MB of inputs at 71
/// times, 20 MB of headings, paragraphs and links at 18 times). The caps on nodes, actions and sections bound what any
/// page may come to: a page of the markup cap's size stays under 512 MiB.
constexpr size_t PAGE_BASE_MEMORY = size_t{1} << 20;
constexpr size_t PAGE_MEMORY_PER_BYTE = 12;
constexpr size_t PAGE_MEMORY_PER_ACTION = size_t{3} << 9;
constexpr size_t LARGEST_PAGE_MEMORY = size_t{512} << 20;
/// Of that, what the blocks that the allocator maps on their own take at once: the block of nodes of the page's tree
/// and that of the tree that its analysis makes of the live document after its scripts, and the list of its actions
/// (25 MB of links: 168 MiB, 128 MiB and 48 MiB, some 250 bytes an action). Where only these fit beside what the
/// process has mapped, the allocator's free regions, which the rest may take, do not hold them.
constexpr size_t PAGE_NODE_BLOCKS = 2;
constexpr size_t ACTION_BLOCK_BYTES = 256;

bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

/// Whether `text` at `at` holds `word` in any case, and no more of a name after it.
bool holds_word_at(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if ((text[at + i] | 0x20) != word[i])
            return false;
    }
    return at + word.size() == text.size() || !is_name_byte(text[at + word.size()]);
}

/// The elements of `markup` that may become actions, counted from its start tags and its `role` attributes, up to the
/// cap on actions; an over-count where such words stand in text, which is what a weight wants.
size_t likely_actions(std::string_view markup) {
    static constexpr std::string_view ACTION_TAGS[] = {"a", "button", "input", "select", "textarea", "form"};
    size_t count = 0;
    for (size_t at = markup.find('<'); at != std::string_view::npos && count < page::ACTION_CAP;
         at = markup.find('<', at + 1)) {
        for (const std::string_view tag : ACTION_TAGS) {
            if (holds_word_at(markup, at + 1, tag)) {
                ++count;
                break;
            }
        }
    }
    for (size_t at = markup.find("role"); at != std::string_view::npos && count < page::ACTION_CAP;
         at = markup.find("role", at + 4)) {
        if (at > 0 && !is_name_byte(markup[at - 1]) && holds_word_at(markup, at, "role"))
            ++count;
    }
    return std::min(count, page::ACTION_CAP);
}

} // namespace

PageMemory page_memory(std::string_view markup, size_t length) {
    length = std::max(length, markup.size());
    // A small page's parse and model are all small blocks, which the headroom holds.
    if (length <= PAGE_BASE_MEMORY / PAGE_MEMORY_PER_BYTE)
        return {.bytes = PAGE_BASE_MEMORY};
    const size_t actions = likely_actions(markup);
    const size_t bytes = PAGE_BASE_MEMORY + PAGE_MEMORY_PER_BYTE * std::min(length, LARGEST_PAGE_MEMORY) +
                         PAGE_MEMORY_PER_ACTION * actions;
    return {.bytes = std::min(bytes, LARGEST_PAGE_MEMORY),
            .blocks = PAGE_NODE_BLOCKS * html::node_block_bytes(markup) + ACTION_BLOCK_BYTES * actions};
}

Result<MemoryAccount::Reservation> room_for_page(size_t bytes, PageMemory needed,
                                                 std::optional<std::chrono::steady_clock::time_point> wait_until,
                                                 size_t beside, const MemoryUnit* body) {
    MemoryAccount& account = MemoryAccount::process();
    const size_t all = needed.bytes + beside;
    auto room = wait_until ? account.reserve_waiting(all, wait_until, body, needed.blocks)
                           : account.reserve(all, needed.blocks);
    if (room)
        return std::move(*room);
    return fail("no room for the page of {} bytes: {}", bytes, account.holders());
}

Result<MemoryAccount::Reservation> room_to_fetch(std::optional<std::chrono::steady_clock::time_point> wait_until,
                                                 size_t beside) {
    MemoryAccount& account = MemoryAccount::process();
    const size_t all = page_memory({}).bytes + beside;
    auto room = wait_until ? account.reserve_waiting(all, wait_until) : account.reserve(all);
    if (room)
        return std::move(*room);
    return fail("no room for a page: {}", account.holders());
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
