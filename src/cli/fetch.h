#pragma once

#include "base/memory_account.h"
#include "base/url.h"
#include "cli/args.h"
#include "cli/exit_code.h"
#include "net/fetch_engine.h"
#include "page/page.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the verbs that fetch a page have in common: the check of the URL, the fetcher, and the report of a failure.
namespace mavo::cli {

/// Parses a URL argument. A control character, which the parser would drop without a word, or a text that is no URL
/// gives the "invalid_url" envelope and status 2.
OrExit<Url> validate_page_url(std::string_view text);

/// The value of `--timeout` as a fetcher takes it: 0 is no limit.
std::optional<std::chrono::milliseconds> request_timeout(uint64_t timeout_ms);

/// What the analysis of a page and its JSON are measured to take at their peak, beside the markup itself, and what its
/// large blocks take at once, which the allocator maps on their own.
struct PageMemory {
    size_t bytes = 0;
    size_t blocks = 0;
};

/// A quarter of a megabyte for a small page, and for a large one some ten times the markup and a kilobyte or so for
/// each element that may become an action, up to what the caps on a page allow. `length` weighs a document that has
/// grown past `markup` as one of that length.
PageMemory page_memory(std::string_view markup, size_t length = 0);

/// Room for the analysis of a page whose markup is `bytes` long (`page_memory`). Where others hold room, it may wait
/// for theirs up to `wait_until`, holding its body on `body`, if given. `beside` is kept as well, for what is to start
/// with the page, such as its engine. Fails with "no room for the page of N bytes: …", which tells what holds the
/// memory.
Result<MemoryAccount::Reservation> room_for_page(size_t bytes, PageMemory needed,
                                                 std::optional<std::chrono::steady_clock::time_point> wait_until = {},
                                                 size_t beside = 0, const MemoryUnit* body = nullptr);

/// Room for a page yet to be fetched: what a small page's analysis takes (`page_memory` of none) and `beside` more,
/// which its fetch takes from as well, so that work with no room even for that is refused before it allocates. Where
/// others hold room, it may wait for theirs up to `wait_until`. Fails with "no room for a page: …", which tells what
/// holds the memory.
Result<MemoryAccount::Reservation> room_to_fetch(std::optional<std::chrono::steady_clock::time_point> wait_until = {},
                                                 size_t beside = 0);

/// A live fetcher with an empty cookie jar.
net::FetchEngine build_page_client(uint64_t timeout_ms);

/// A fetch about to begin, with all that the report of its failure needs.
struct FetchAttempt {
    /// Prints the envelope of a timeout, a refusal of the guard or a bad data: URL; any other failure is one line on
    /// standard error. Gives status 1.
    [[nodiscard]] Exit report(const net::FetchError& error) const;

    /// Passes a value on, or reports the failure.
    template <class T>
    [[nodiscard]] OrExit<T> or_report(net::FetchResult<T> result) const {
        if (!result)
            return report(result.error());
        return std::move(*result);
    }

    /// As the envelopes are to show it.
    std::string_view url;
    uint64_t timeout_ms = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    /// Before the message of a failure that has no envelope.
    std::string_view prefix = "fetch failed: ";
};

/// The words of `tree`, `ls`, `cat`, `find` and `meta`: each `--timeout` and its value are taken out, the last one
/// counts, and every other word is positional, whatever it looks like.
struct CommonNetFlags {
    std::vector<std::string> positionals;
    uint64_t timeout_ms = DEFAULT_TIMEOUT_MS;
};

OrExit<CommonNetFlags> parse_common_net_flags(Args args);

/// Checks the URL, fetches it with a fresh live fetcher and builds the `surfaces` of the page, reporting every failure
/// itself. A page is a page whatever its status.
OrExit<page::AnalyzedPage> fetch_page_or_emit_error(std::string_view url, uint64_t timeout_ms, page::Surfaces surfaces);

} // namespace mavo::cli
