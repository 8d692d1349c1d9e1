#pragma once

#include "base/result.h"
#include "base/thread.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mavo::engine {

struct EngineThreadState;

/// How long page code that has not come back to the interrupt is waited for after its deadline.
inline constexpr std::chrono::milliseconds LAST_RESORT_GRACE = std::chrono::seconds(5);

/// A thread for engines to live on, which is handed one piece of work at a time, and which can be left behind.
///
/// `run` waits for the work, but not for page code still running `LAST_RESORT_GRACE` after the deadline last given to
/// an engine during that work (`JsEngine::set_deadline`): it gives up on it. The thread is then left behind. It runs on
/// unowned until the process ends, and stops for good the moment it comes back from page code, so that nothing it did
/// after that is seen or used. What that page code holds, its engine above all, must be kept for it (`leave_behind`).
class EngineThread {
public:
    static Result<EngineThread> start(std::string name);

    EngineThread(EngineThread&&) noexcept;
    /// Ends an idle thread and joins it; one that was left behind is let go.
    ~EngineThread();

    /// False when it gave up on the work. Work handed over on this very thread runs at once.
    bool run(const std::function<void()>& work);

    bool left_behind() const;

private:
    EngineThread(std::shared_ptr<EngineThreadState> shared, Thread thread);

    std::shared_ptr<EngineThreadState> shared_;
    std::optional<Thread> thread_;
};

/// Keeps `what` until the process ends, for a thread that was left behind and may still use it.
void keep_until_exit(std::shared_ptr<void> what);

template <class T>
void leave_behind(T what) {
    keep_until_exit(std::make_shared<T>(std::move(what)));
}

/// Whether a thread was left behind. The process must then end without tearing down what that thread may use.
bool any_left_behind();

/// For the engine: the span of one call into page code on this thread.
class PageCodeScope {
public:
    PageCodeScope();
    /// Where the thread was given up on meanwhile, this never returns.
    ~PageCodeScope();
    PageCodeScope(const PageCodeScope&) = delete;
    PageCodeScope& operator=(const PageCodeScope&) = delete;
};

/// For the engine: page code on this thread is to stop at `deadline`, or has none.
void note_page_deadline(std::optional<std::chrono::steady_clock::time_point> deadline);

} // namespace mavo::engine
