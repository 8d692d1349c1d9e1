#include "js/interrupt_alarm.h"

#include "base/thread.h"

#include <quickjs.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace mavo::js {
namespace {

using Clock = std::chrono::steady_clock;

/// The first repeat of a request comes this soon after it, and each later one twice as late, up to the longest: a
/// request is lost only to a polling point that counts in the same few instructions, which is rare, while page code
/// that never polls again would keep the thread awake for nothing.
constexpr std::chrono::milliseconds FIRST_REPEAT{1};
constexpr std::chrono::milliseconds LONGEST_REPEAT{64};

struct Alarm {
    JSContext* context;
    Clock::time_point next;
    std::chrono::milliseconds repeat{0};
};

struct Alarms {
    std::mutex mutex;
    std::condition_variable changed;
    /// Few at a time: one for each engine running page code under a deadline.
    std::vector<Alarm> set;
    bool started = false;
    bool failed = false;

    void serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            const auto now = Clock::now();
            std::optional<Clock::time_point> soonest;
            for (Alarm& alarm : set) {
                if (alarm.next <= now) {
                    // Under the lock, which the context's thread takes before it frees the context.
                    JS_RequestInterrupt(alarm.context);
                    alarm.repeat = alarm.repeat.count() == 0 ? FIRST_REPEAT : std::min(alarm.repeat * 2, LONGEST_REPEAT);
                    alarm.next = now + alarm.repeat;
                }
                soonest = std::min(soonest.value_or(alarm.next), alarm.next);
            }
            if (soonest)
                changed.wait_until(lock, *soonest);
            else
                changed.wait(lock);
        }
    }

    void erase(JSContext* context) {
        std::erase_if(set, [&](const Alarm& alarm) { return alarm.context == context; });
    }
};

/// Never freed: the thread runs until the process ends.
Alarms& alarms() {
    static auto* const alarms = new Alarms;
    return *alarms;
}

} // namespace

void set_interrupt_alarm(JSContext* context, Clock::time_point at) {
    Alarms& all = alarms();
    const std::lock_guard lock(all.mutex);
    all.erase(context);
    // Without the thread, the polling points still ask the handler at the rate they count.
    if (at == Clock::time_point::max() || all.failed)
        return;
    if (!all.started) {
        auto thread = Thread::start("interrupt alarm", [&all] { all.serve(); });
        if (!thread) {
            all.failed = true;
            return;
        }
        thread->detach();
        all.started = true;
    }
    all.set.push_back({.context = context, .next = at});
    all.changed.notify_all();
}

void cancel_interrupt_alarm(JSContext* context) {
    Alarms& all = alarms();
    const std::lock_guard lock(all.mutex);
    all.erase(context);
}

} // namespace mavo::js
