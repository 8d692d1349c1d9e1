#include "js/interrupt_alarm.h"

#include "base/thread.h"

#include <quickjs.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace mavo::js {
namespace {

using Clock = std::chrono::steady_clock;

struct Alarms {
    std::mutex mutex;
    std::condition_variable changed;
    /// One for each engine whose page code runs under a deadline, soonest first.
    std::multimap<Clock::time_point, JSContext*> set;
    bool started = false;
    bool failed = false;

    void serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (set.empty()) {
                changed.wait(lock);
            } else if (const Clock::time_point soonest = set.begin()->first; soonest > Clock::now()) {
                // A copy: the alarm may be cancelled while this waits.
                changed.wait_until(lock, soonest);
            } else {
                // Under the lock, which the context's thread takes before it frees the context.
                JS_RequestInterrupt(set.begin()->second);
                set.erase(set.begin());
            }
        }
    }

    void erase(JSContext* context) {
        std::erase_if(set, [&](const auto& alarm) { return alarm.second == context; });
    }
};

/// Never freed: its thread runs until the process ends.
Alarms& alarms() {
    static auto* const alarms = new Alarms;
    return *alarms;
}

} // namespace

void set_interrupt_alarm(JSContext* context, Clock::time_point at) {
    Alarms& all = alarms();
    const std::lock_guard lock(all.mutex);
    all.erase(context);
    // A deadline that has passed already meets the next polling point, whenever the thread would wake.
    if (at <= Clock::now()) {
        JS_RequestInterrupt(context);
        return;
    }
    // Without the thread, the polling points still ask the handler at the rate they count.
    if (at == Clock::time_point::max() || all.failed)
        return;
    if (!all.started) {
        auto thread = Thread::start("interrupt alarm", [&all] { all.serve(); }, Thread::SMALL_STACK_SIZE);
        if (!thread) {
            all.failed = true;
            return;
        }
        thread->detach();
        all.started = true;
    }
    all.set.emplace(at, context);
    all.changed.notify_all();
}

void cancel_interrupt_alarm(JSContext* context) {
    Alarms& all = alarms();
    const std::lock_guard lock(all.mutex);
    all.erase(context);
}

} // namespace mavo::js
