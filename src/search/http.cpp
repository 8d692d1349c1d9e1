/*
 * Sends search requests over HTTP and decides which failures are worth another try.
 * `fetch_page_for` turns an engine, a query and a page into a build function; `send_with_retry`
 * calls it for each attempt, waits at the host's limiter, sends, and then returns, fails or sleeps
 * before the next round. The engines' threads share one `SearchHttp` with its client and limiters,
 * while random numbers come from one generator per thread. The text from `host_of` ties the steps
 * together: it keys the limiter, picks the browser profile and names the host in messages.
 */
#include "search/http.h"

#include "base/number.h"
#include "base/percent_encoding.h"
#include "base/text.h"
#include "base/url.h"
#include "net/set_cookie.h"

#include <algorithm>
#include <array>
#include <random>

namespace mavo::search {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds DEFAULT_REQUEST_TIMEOUT = 10s;
// `parse_retry_after` relies on this value in two more places: its date branch clamps to a literal
// 30, and its shortcut for more than two digits holds only while the cap is below 100 seconds.
// Change them together.
constexpr std::chrono::milliseconds LONGEST_RETRY_AFTER = 30s;
constexpr std::chrono::milliseconds LIMITER_JITTER = 250ms;
// Retries after the first attempt, so one call sends four requests at most.
constexpr uint32_t RETRIES = 3;

struct BrowserProfile {
    std::string_view user_agent;
    std::string_view accept_language;
};

// The index is drawn from a hash of the host, so adding, removing or reordering entries gives
// hosts other profiles. Each language value stays paired with its user agent.
constexpr std::array<BrowserProfile, 10> BROWSER_PROFILES = {{
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
     "Safari/537.36",
     "en-US,en;q=0.9"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:133.0) Gecko/20100101 Firefox/133.0", "en-US,en;q=0.5"},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1 "
     "Safari/605.1.15",
     "en-US,en;q=0.9"},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
     "Safari/537.36",
     "en-GB,en;q=0.9"},
    {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36",
     "en-US,en;q=0.9"},
    {"Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0", "en-US,en;q=0.5"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
     "Safari/537.36 Edg/131.0.0.0",
     "en-US,en;q=0.9"},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14.7; rv:133.0) Gecko/20100101 Firefox/133.0", "en-US,en;q=0.5"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 "
     "Safari/537.36",
     "en-GB,en-US;q=0.9,en;q=0.8"},
    {"Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:132.0) Gecko/20100101 Firefox/132.0", "en-US,en;q=0.5"},
}};

/// A small fast generator (wyrand); any uniform source would do.
class Wyrand {
public:
    explicit Wyrand(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        state_ += 0xa0761d6478bd642fULL;
        const unsigned __int128 product = static_cast<unsigned __int128>(state_) * (state_ ^ 0xe7037ed1a0b428dbULL);
        return static_cast<uint64_t>(product >> 64) ^ static_cast<uint64_t>(product);
    }

    /// Uniform over 0 to `top` inclusive: draws in the short range at the end are drawn again.
    uint64_t up_to(uint64_t top) {
        // `top + 1` would wrap to 0 here and the modulo below would divide by zero; every 64-bit
        // draw is in range anyway.
        if (top == UINT64_MAX)
            return next();
        const uint64_t range = top + 1;
        // The largest multiple of `range` that this formula reaches. For `top` 9 the range is 10
        // and UINT64_MAX % 10 is 5, so the six highest draws are rejected and each remainder from
        // 0 to 9 is equally likely.
        const uint64_t limit = UINT64_MAX - UINT64_MAX % range;
        uint64_t draw = next();
        while (draw >= limit)
            draw = next();
        return draw % range;
    }

private:
    uint64_t state_;
};

// One generator per thread, seeded on the thread's first call, so drawing needs no lock. The
// returned reference must not be handed to another thread.
Wyrand& thread_generator() {
    thread_local Wyrand generator(std::random_device{}() * 0x9e3779b97f4a7c15ULL ^ std::random_device{}());
    return generator;
}

uint64_t fnv1a(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        // The cast matters where `char` is signed: a byte above 0x7F would otherwise be
        // sign-extended and flip the upper bits of the hash as well.
        hash ^= static_cast<uint8_t>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

/// The statuses that are tried again, whose bodies are never read.
bool is_retryable_status(uint16_t status) {
    // The client takes this same predicate as `skips_body`, so a status added here also loses its
    // body, even when it is the final answer.
    return status == 408 || status == 429 || (status >= 500 && status <= 599 && status != 501);
}

// Kinds not listed here end the request at the first attempt.
bool is_retryable_failure(net::HttpErrorKind kind) {
    using enum net::HttpErrorKind;
    return kind == Timeout || kind == NameResolution || kind == Connection || kind == Tls;
}

// Draws from 0 up to a bound that doubles with each retry: 250, 500, then 1000 ms for the three
// retries of `send_with_retry`. The bound stays at 4000 ms from `retry` 4 on, which also keeps the
// shift small. `retry` is advanced for the caller and stops at its maximum instead of wrapping to
// 0.
std::chrono::milliseconds retry_delay(Wyrand& generator, uint32_t& retry) {
    const uint64_t base = retry >= 4 ? 4000 : uint64_t{250} << retry;
    retry = retry == UINT32_MAX ? retry : retry + 1;
    return std::chrono::milliseconds(generator.up_to(base));
}

// Loops because another thread may take the free slot during the sleep, so admission has to be
// asked for again. The jitter, from 0 to just under 250 ms, spreads out threads that were told to
// wait equally long.
void wait_for_admission(SearchHttp& http, RateLimiter& limiter) {
    while (const auto wait = limiter.try_admit(http.clock().monotonic())) {
        const auto jitter =
            std::chrono::nanoseconds(thread_generator().up_to(std::chrono::nanoseconds(LIMITER_JITTER).count() - 1));
        http.clock().sleep_for(*wait + jitter);
    }
}

/// Where the first byte that is not UTF-8 lies, if any.
std::optional<size_t> invalid_utf8_offset(std::string_view text) {
    const size_t size = text.size();
    while (!text.empty()) {
        const size_t before = text.size();
        const std::string_view rest = text;
        // The decoder gives the replacement character for bad bytes, but a page may also contain
        // that character properly encoded as EF BF BD. Only the first case counts as invalid: in
        // "ab" followed by the byte FF the offset is 2.
        if (take_code_point(text) == REPLACEMENT_CHARACTER && !rest.starts_with("\xEF\xBF\xBD"))
            return size - before;
    }
    return std::nullopt;
}

Result<net::HttpResponse> body_failure(std::string_view engine, const net::HttpError& error) {
    if (error.kind == net::HttpErrorKind::BodyTooLarge) {
        // A declared size means the server announced the length; otherwise only the fact that the
        // cap was passed can be told.
        if (error.declared_size)
            return fail("{} response too large: declared {} bytes (cap {})", engine, *error.declared_size,
                        SEARCH_BODY_CAP);
        return fail("{} response too large: exceeded {} bytes", engine, SEARCH_BODY_CAP);
    }
    return fail("{} body read failed: {}", engine, error.message);
}

} // namespace

// The timeout has three cases: absent gives the default, 0 gives no limit, and any other number
// goes through `clamped_duration`. The limiters get the same clock that `wait_for_admission`
// reads, so their times are comparable.
SearchHttp::SearchHttp(const SearchSetup& setup, std::optional<uint64_t> timeout_ms, bool guarded)
    : hosts_(setup.hosts), clock_(setup.clock),
      client_(
          net::HttpOptions{
              .max_redirects = 10,
              .timeout = !timeout_ms        ? std::optional(DEFAULT_REQUEST_TIMEOUT)
                         : *timeout_ms == 0 ? std::nullopt
                                            : std::optional(clamped_duration(*timeout_ms)),
              .body_cap = SEARCH_BODY_CAP,
              .skips_body = is_retryable_status,
              .guarded = guarded,
          },
          setup.transport),
      limiters_(setup.clock) {}

// A base that does not parse is returned unchanged, so there is still a key for the limiter. The
// port is part of the key: two ports on one host are paced separately.
std::string host_of(std::string_view base) {
    const auto url = Url::parse(base);
    if (!url)
        return std::string(base);
    std::string host(url->host());
    if (const auto port = url->port())
        host += fmt::format(":{}", *port);
    return host;
}

// The generator is seeded by the host's hash alone, so its first draw, an index from 0 to 9, is
// the same in every thread and every run.
net::HeaderPairs browser_profile_headers(std::string_view host) {
    Wyrand generator(fnv1a(host));
    const BrowserProfile& profile = BROWSER_PROFILES[generator.up_to(BROWSER_PROFILES.size() - 1)];
    return {
        {"User-Agent", std::string(profile.user_agent)},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8"},
        {"Accept-Language", std::string(profile.accept_language)},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Site", "none"},
        {"Upgrade-Insecure-Requests", "1"},
    };
}

std::optional<std::chrono::milliseconds> parse_retry_after(const net::HeaderPairs& headers, int64_t unix_now) {
    const auto field = net::find_header(headers, "retry-after");
    if (!field)
        return std::nullopt;
    // A byte other than a tab or printable ASCII makes the whole field count as absent.
    for (const char c : *field) {
        if (c != '\t' && (c < ' ' || c > '~'))
            return std::nullopt;
    }
    const std::string_view value = trim(*field);
    // One leading plus sign is skipped. A lone "+" leaves an empty range, for which `all_of` is
    // true, so it is refused separately below.
    if (!value.empty() &&
        std::all_of(value.begin() + (value.front() == '+'), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        if (value == "+")
            return std::nullopt;
        // Past 30 the number no longer matters, however many digits it has.
        const std::string_view digits = value.substr(value.front() == '+');
        // Leading zeros are skipped before the digits are counted: "007" gives 7 seconds and "000"
        // gives 0, while "120" has three digits left and gives the cap at once. `stoi` thus sees
        // two digits at most and cannot overflow.
        const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
        if (digits.size() - first > 2)
            return LONGEST_RETRY_AFTER;
        const int seconds = first == digits.size() ? 0 : std::stoi(std::string(digits.substr(first)));
        return std::min<std::chrono::milliseconds>(std::chrono::seconds(seconds), LONGEST_RETRY_AFTER);
    }
    const auto date = net::parse_http_date(value);
    if (!date)
        return std::nullopt;
    // A date already past gives 0, which means an immediate retry rather than no header.
    const int64_t left = date->time_since_epoch().count() - unix_now;
    return std::chrono::seconds(std::clamp<int64_t>(left, 0, 30));
}

Result<net::HttpResponse> send_with_retry(SearchHttp& http, const std::string& host, std::string_view engine,
                                          const std::function<net::HttpRequest()>& build) {
    const auto limiter = http.limiters().get(host);
    // The backoff draws from a generator of its own, seeded from the thread's, while the limiter's
    // jitter draws from the thread's directly.
    Wyrand generator(thread_generator().next());
    uint32_t remaining = RETRIES;
    uint32_t retry = 0;
    for (;;) {
        const net::HttpRequest request = build();
        wait_for_admission(http, *limiter);
        auto response = http.client().send(request);

        std::optional<std::chrono::milliseconds> retry_after;
        if (response) {
            if (!is_retryable_status(response->status)) {
                // The offset refers to the decoded body. Such a failure is final, as are the body
                // failures below; none of them is tried again.
                if (const auto offset = invalid_utf8_offset(response->body))
                    return fail("{} response is not UTF-8: invalid byte sequence at offset {}", engine, *offset);
                return std::move(*response);
            }
            // When the retries run out on a status, the response itself goes back so that the
            // caller can classify it; only a failed connection turns into a message.
            if (remaining == 0)
                return std::move(*response);
            retry_after = parse_retry_after(response->headers, http.clock().unix_seconds());
        } else {
            const net::HttpError& error = response.error();
            // Must come before the check of the kind: a timeout in the middle of a body would
            // otherwise count as retryable.
            if (error.in_body || error.kind == net::HttpErrorKind::BodyTooLarge)
                return body_failure(engine, error);
            if (!is_retryable_failure(error.kind))
                return fail("{} request failed: {}", host, error.message);
            if (remaining == 0)
                return fail("{} request failed after retries", host);
        }
        --remaining;
        // Drawn even when the server names a delay, so that the backoff still advances. After a
        // first 503 with Retry-After 5 the sleep is 5 s, and a second failure without the header
        // draws from 0 to 500 ms.
        const auto drawn = retry_delay(generator, retry);
        http.clock().sleep_for(retry_after.value_or(drawn));
    }
}

Result<EnginePage> fetch_page_for(SearchHttp& http, SearchEngine engine, std::string_view query, uint64_t page) {
    const SearchHosts& hosts = http.hosts();
    std::string base;
    std::string path;
    FormPairs pairs = {{"q", std::string(query)}};
    bool post = false;
    switch (engine) {
    case SearchEngine::Brave:
        base = hosts.brave, path = "/search";
        pairs.emplace_back("source", "web");
        break;
    case SearchEngine::Mojeek:
        base = hosts.mojeek, path = "/search";
        // The offset counts hits from 1: page 1 asks for `s` 11 and page 2 for 21. Page 0 sends no
        // offset.
        if (page >= 1)
            pairs.emplace_back("s", std::to_string(10 * page + 1));
        break;
    case SearchEngine::Ddg:
    case SearchEngine::DdgLite:
        post = true;
        if (engine == SearchEngine::Ddg) {
            base = hosts.ddg_html, path = "/html/";
            pairs.emplace_back("l", "us-en");
            pairs.emplace_back("b", "");
        } else {
            base = hosts.ddg_lite, path = "/lite/";
        }
        // Page 1 asks for `s` 10, page 2 for 25, page 3 for 40. The test for page 0 also keeps the
        // unsigned subtraction from wrapping.
        if (page >= 1)
            pairs.emplace_back("s", std::to_string(15 * page - 5));
        break;
    default: return fail("internal: non-paged backend routed through fetch_page_for");
    }

    const std::string host = host_of(base);
    const std::string encoded = serialize_form_urlencoded(pairs);
    // Captures locals by reference, which is sound because `send_with_retry` calls it only before
    // returning. The same encoded pairs become the body of a POST or the query of a GET.
    const auto build = [&] {
        net::HttpRequest request{.headers = browser_profile_headers(host)};
        if (post) {
            request.method = "POST";
            request.url = base + path;
            request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
            request.body = encoded;
        } else {
            request.url = base + path + "?" + encoded;
        }
        return request;
    };
    auto response = TRY(send_with_retry(http, host, engine_name(engine), build));
    return EnginePage{response.status, std::move(response.body)};
}

// Differs from `is_retryable_status` only at 501, which is sent once and has its body read, yet
// still counts as throttling.
bool is_throttle_status(uint16_t status) {
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

} // namespace mavo::search
