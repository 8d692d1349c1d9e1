#pragma once

#include "js/memory_charge.h"
#include "js/value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>

namespace mavo::engine {

/// The timers of a page, and the virtual clock that they go by. The clock starts at 0 and moves only in `advance`.
class TimerScheduler {
public:
    /// The clock stops here, and nowhere else: at the last instant that a `Date` can hold, 8.64e15 ms after 1970, so
    /// that `Date.now()` reads the clock exactly and a wait's elapsed time is what the clock moved. A timer due later
    /// never falls due.
    static constexpr uint64_t LAST_MS = 8'640'000'000'000'000;

    /// How many timers one `advance` runs of those that were added, already due, by the timers that it ran.
    static constexpr size_t MAX_IMMEDIATE_TIMERS = 10'000;

    enum class Repeat { No, Yes };

    explicit TimerScheduler(js::Runtime& runtime) : memory_(runtime) {}

    uint64_t now_ms() const { return now_ms_; }
    size_t pending_count() const { return timers_.size(); }

    /// Gives the timer's id. Timers count against the script memory limit.
    js::Result<uint32_t> add(js::Value callback, uint32_t delay_ms, Repeat repeat);
    /// An interval may clear itself while it runs. An id that is not live is ignored.
    void clear(uint32_t id);

    /// Moves the clock on, and hands `run` each callback that falls due, with the clock at its due time; among equals
    /// the older goes first. A failure of `run` ends the call.
    js::Result<> advance(uint64_t span_ms, const std::function<js::Result<>(const js::Value& callback)>& run);

private:
    /// A timer's place in the queue.
    struct Turn {
        auto operator<=>(const Turn&) const = default;

        uint64_t due_ms;
        uint64_t sequence;
        uint32_t id;
    };

    struct Timer {
        Turn turn;
        js::Value callback;
        std::optional<uint32_t> interval_ms;
        uint64_t created_ms;
    };

    /// Roughly what the nodes of the two containers take.
    static constexpr size_t BYTES_PER_TIMER = 192;

    js::Result<> fire(Turn turn, const std::function<js::Result<>(const js::Value&)>& run);

    uint64_t now_ms_ = 0;
    uint32_t next_id_ = 1;
    uint64_t next_sequence_ = 0;
    std::unordered_map<uint32_t, Timer> timers_;
    std::set<Turn> queue_;
    js::MemoryCharge memory_;
};

} // namespace mavo::engine
