#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace mavo {

/// A moment of monotonic time by which some work is to end, and the span it was set from, which reports name.
struct Deadline {
    using Clock = std::chrono::steady_clock;

    /// A span too long for the clock ends at its last moment.
    static Deadline after(std::chrono::milliseconds limit) { return {later(Clock::now(), limit), limit}; }

    /// `from` moved on by `span`, or the clock's last moment where that lies beyond it.
    static Clock::time_point later(Clock::time_point from, std::chrono::milliseconds span) {
        const auto room = std::chrono::floor<std::chrono::milliseconds>(Clock::time_point::max() - from);
        return span >= room ? Clock::time_point::max() : from + span;
    }

    bool passed() const { return Clock::now() >= at; }

    /// The time left, none below zero, or `timeout` where that is shorter. None is no limit. It is rounded up, so that
    /// work which ends for want of it ends once the deadline has passed.
    std::chrono::milliseconds bound(std::optional<std::chrono::milliseconds> timeout) const {
        const auto left =
            std::max(std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()), std::chrono::milliseconds(0));
        return timeout ? std::min(*timeout, left) : left;
    }

    Clock::time_point at;
    std::chrono::milliseconds limit{0};
};

} // namespace mavo
