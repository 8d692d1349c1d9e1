/*
 * Paces requests by swapping one atomic arrival time per limiter, and hands threads the same
 * limiter for the same host text under a lock.
 */
#include "search/limiter.h"

#include <algorithm>

namespace mavo::search {

// With five calls at time 0, four are admitted and move the arrival time to 500, 1000, 1500 and
// 2000 ms; the fifth must wait 500 ms.
std::optional<std::chrono::nanoseconds> RateLimiter::try_admit(std::chrono::nanoseconds now) {
    const int64_t t = std::max<int64_t>(0, (now - origin_).count());
    int64_t arrival = arrival_.load();
    for (;;) {
        const int64_t effective = arrival == UNSET ? t : arrival;
        const int64_t allowed_at = effective - TOLERANCE.count();
        if (t < allowed_at)
            return std::chrono::nanoseconds(allowed_at - t);
        // A failed exchange reloads `arrival`, so the decision is made afresh. Taking the later of
        // the two times keeps idle periods from saving up a larger burst.
        if (arrival_.compare_exchange_weak(arrival, std::max(effective, t) + EMISSION_INTERVAL.count()))
            return std::nullopt;
    }
}

std::shared_ptr<RateLimiter> HostRateLimiters::get(const std::string& host) {
    const std::lock_guard lock(mutex_);
    auto& limiter = limiters_[host];
    if (!limiter)
        limiter = std::make_shared<RateLimiter>(clock_->monotonic());
    return limiter;
}

} // namespace mavo::search
