#pragma once

#include "base/result.h"
#include "net/http_client.h"
#include "search/engine.h"
#include "search/limiter.h"
#include "search/setup.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// How a search talks to its engines: one client, paced per host, retrying what may pass.
namespace mavo::search {

/// The largest body read from any engine, in decoded bytes.
inline constexpr size_t SEARCH_BODY_CAP = 4 << 20;

/// The HTTP context of one search, shared by its engines' threads.
class SearchHttp {
public:
    /// Without a timeout each request has 10 seconds; zero means no limit. The private-network guard is on when the
    /// environment says so.
    SearchHttp(const SearchSetup& setup, std::optional<uint64_t> timeout_ms,
               bool guarded = net::private_networks_blocked());

    const net::HttpClient& client() const { return client_; }
    const SearchHosts& hosts() const { return hosts_; }
    SearchClock& clock() const { return *clock_; }
    HostRateLimiters& limiters() { return limiters_; }
    EngineCooldowns& cooldowns() { return cooldowns_; }

private:
    SearchHosts hosts_;
    std::shared_ptr<SearchClock> clock_;
    net::HttpClient client_;
    HostRateLimiters limiters_;
    EngineCooldowns cooldowns_;
};

/// The host and port of a base address, as limiters are keyed and messages name it: "www.mojeek.com".
std::string host_of(std::string_view base);

/// User-Agent and Accept-Language of one of ten desktop browsers, always the same for a host, with the other headers
/// that a browser sends when it navigates.
net::HeaderPairs browser_profile_headers(std::string_view host);

/// The server's Retry-After, in seconds or as a date, as a delay of at most 30 seconds. `unix_now` is the present for
/// a date.
std::optional<std::chrono::milliseconds> parse_retry_after(const net::HeaderPairs& headers, int64_t unix_now);

/// The final response or a message. The build function makes a fresh request for each attempt. Every attempt waits
/// for the host's limiter; timeouts, failed connections and the statuses 408, 429 and 5xx but 501 are tried again
/// three times at most. A body is not read for those statuses, and is checked against the cap and for UTF-8 otherwise;
/// such failures begin with `engine`, the others with `host`.
Result<net::HttpResponse> send_with_retry(SearchHttp& http, const std::string& host, std::string_view engine,
                                          const std::function<net::HttpRequest()>& build);

struct EnginePage {
    uint16_t status = 0;
    std::string body;
};

/// Asks an HTML engine for one page of results, the first being 0.
Result<EnginePage> fetch_page_for(SearchHttp& http, SearchEngine engine, std::string_view query, uint64_t page);

/// Whether a final status means the engine is throttling: 408, 429 and every 5xx.
bool is_throttle_status(uint16_t status);

} // namespace mavo::search
