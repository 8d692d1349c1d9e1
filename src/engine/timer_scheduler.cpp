/*
 * Keeps timers in a map by id and in a queue ordered by due time, then age. A live timer is in
 * both, except while it is being fired or held back by advance.
 */
#include "engine/timer_scheduler.h"

#include <algorithm>
#include <vector>

namespace mavo::engine {

namespace {

// Stops at the maximum instead of wrapping: UINT64_MAX - 5 plus 10 gives UINT64_MAX.
uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a + std::min(b, UINT64_MAX - a);
}

} // namespace

js::Result<uint32_t> TimerScheduler::add(js::Value callback, uint32_t delay_ms, Repeat repeat) {
    // Charged first, so a refusal leaves the counters and containers untouched.
    TRY(memory_.grow(BYTES_PER_TIMER));
    const Turn turn{saturating_add(now_ms_, delay_ms), next_sequence_++, next_id_++};
    // The id is in use only when the counter has wrapped.
    clear(turn.id);
    const auto interval_ms = repeat == Repeat::Yes ? std::optional(delay_ms) : std::nullopt;
    timers_.emplace(turn.id, Timer{turn, std::move(callback), interval_ms, now_ms_});
    queue_.insert(turn);
    return turn.id;
}

void TimerScheduler::clear(uint32_t id) {
    if (const auto timer = timers_.extract(id)) {
        // Finds nothing when a callback clears its own timer, whose turn has already left the
        // queue.
        queue_.erase(timer.mapped().turn);
        memory_.shrink(BYTES_PER_TIMER);
    }
}

js::Result<> TimerScheduler::advance(uint64_t span_ms, const std::function<js::Result<>(const js::Value&)>& run) {
    const uint64_t target_ms = std::min(saturating_add(now_ms_, span_ms), LAST_MS);
    const uint64_t first_new_sequence = next_sequence_;
    size_t immediate_count = 0;
    std::vector<Turn> postponed;

    js::Result<> result;
    while (result && !queue_.empty() && queue_.begin()->due_ms <= target_ms) {
        const Turn turn = queue_.extract(queue_.begin()).value();
        // A postponed timer can be due before the present time, and the clock must not go back for
        // it.
        now_ms_ = std::max(now_ms_, turn.due_ms);
        // Only these can follow one another without end, since the clock need not move for them.
        const bool is_immediate = turn.sequence >= first_new_sequence && turn.due_ms == timers_.at(turn.id).created_ms;
        if (is_immediate && ++immediate_count > MAX_IMMEDIATE_TIMERS)
            postponed.push_back(turn);
        else
            result = fire(turn, run);
    }

    for (const Turn& turn : postponed) {
        // A callback that ran in the meantime may have cleared it.
        if (timers_.contains(turn.id))
            queue_.insert(turn);
    }
    // After a failure the clock stays where the failing callback ran.
    if (result)
        now_ms_ = target_ms;
    return result;
}

js::Result<> TimerScheduler::fire(Turn turn, const std::function<js::Result<>(const js::Value&)>& run) {
    // A copy, because the callback may clear its own timer.
    const Timer timer = timers_.at(turn.id);
    const js::Result<> result = run(timer.callback);

    // Looked up afresh, since the callback may have changed the map.
    const auto live = timers_.find(turn.id);
    if (live == timers_.end())
        return result;
    if (timer.interval_ms && turn.due_ms < UINT64_MAX) {
        // Counted from the due time, and at least 1 ms on, so an interval of 0 due at 5 is next
        // due at 6.
        live->second.turn.due_ms = saturating_add(turn.due_ms, std::max(*timer.interval_ms, 1U));
        queue_.insert(live->second.turn);
    } else {
        clear(turn.id);
    }
    return result;
}

} // namespace mavo::engine
