#pragma once

#include "search/setup.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace mavo::search {

/// Paces the requests to one host: after a burst of four, one every 500 ms. It is a GCRA cell whose state is one
/// atomic number, so threads share it without a lock.
class RateLimiter {
public:
    static constexpr std::chrono::nanoseconds EMISSION_INTERVAL = std::chrono::milliseconds(500);
    static constexpr std::chrono::nanoseconds TOLERANCE = std::chrono::milliseconds(1500);

    /// Times count from `origin`, the clock's time at creation.
    explicit RateLimiter(std::chrono::nanoseconds origin) : origin_(origin) {}

    /// Admits a request at `now`, or says how long to wait before asking again.
    std::optional<std::chrono::nanoseconds> try_admit(std::chrono::nanoseconds now);

private:
    static constexpr int64_t UNSET = -1;

    std::chrono::nanoseconds origin_;
    /// The theoretical arrival time, in nanoseconds since `origin_`.
    std::atomic<int64_t> arrival_{UNSET};
};

/// The limiters of one search, one a host, made on first use.
class HostRateLimiters {
public:
    explicit HostRateLimiters(std::shared_ptr<SearchClock> clock) : clock_(std::move(clock)) {}

    std::shared_ptr<RateLimiter> get(const std::string& host);

private:
    std::shared_ptr<SearchClock> clock_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<RateLimiter>> limiters_;
};

} // namespace mavo::search
