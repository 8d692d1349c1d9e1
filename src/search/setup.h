#pragma once

#include "net/transport.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// What a search depends on outside itself: where the engines are, and time.
namespace mavo::search {

/// Where each engine is reached: a scheme, a host and, if need be, a port. These are the services' public addresses as
/// far as we know them; they have not been tried against the live services.
struct SearchHosts {
    std::string mojeek = "https://www.mojeek.com";
    std::string brave = "https://search.brave.com";
    std::string ddg_html = "https://html.duckduckgo.com";
    std::string ddg_lite = "https://lite.duckduckgo.com";
    std::string marginalia = "https://api.marginalia.nu";
    std::string wikipedia = "https://en.wikipedia.org";
};

/// DuckDuckGo's own site, whose links in a results page may be redirects to the hit.
inline constexpr std::string_view DDG_SITE_HOST = "duckduckgo.com";

/// The clocks of a search. Any thread may use one.
class SearchClock {
public:
    virtual ~SearchClock() = default;
    /// Monotonic time since a fixed point.
    virtual std::chrono::nanoseconds monotonic() = 0;
    virtual void sleep_for(std::chrono::nanoseconds span) = 0;
    /// Wall-clock seconds since 1970-01-01T00:00:00Z, negative before.
    virtual int64_t unix_seconds() = 0;
};

std::shared_ptr<SearchClock> system_search_clock();

struct SearchSetup {
    SearchHosts hosts;
    std::shared_ptr<SearchClock> clock = system_search_clock();
    std::shared_ptr<net::Transport> transport = net::make_network_transport();
    /// Relative to the working directory unless absolute.
    std::string cache_folder = "mavo-local-data/search-cache";
};

} // namespace mavo::search
