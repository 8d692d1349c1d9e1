#pragma once

#include "base/result.h"
#include "base/thread.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mavo::js {
class Runtime;
}

namespace mavo::engine {

struct EngineThreadState;

/// How long page code that has not come back to the interrupt is waited for after its deadline.
inline constexpr std::chrono::milliseconds LAST_RESORT_GRACE = std::chrono::seconds(5);

/// A thread for engines to live on, which is handed one piece of work at a time, and which can be left behind.
///
/// `run` waits for the work, but not for page code still running `LAST_RESORT_GRACE` after the deadline last given to
/// an engine during that work (`JsEngine::set_deadline`): it gives up on it. The thread is then left behind. It runs
/// on unowned at the lowest priority (nice 19), and the engine in that page code may take no more memory than it
/// holds. The
/// moment the page code comes back, the thread unwinds the work, so that nothing it did after that is seen or used,
/// frees there what the work held and what was left to it (`leave_behind`), the engine above all, and ends.
class EngineThread {
public:
    static Result<EngineThread> start(std::string name);

    EngineThread(EngineThread&&) noexcept;
    /// Ends an idle thread and joins it; one that was left behind is let go, with nothing more left to it.
    ~EngineThread();

    /// False when it gave up on the work. Work handed over on this very thread runs at once.
    bool run(const std::function<void()>& work);

    bool left_behind() const;

    /// For a thread left behind: keeps `what`, which the work may still use, until the work has been unwound, and
    /// then frees it on the thread. Once this is called, the thread may free this very object at any moment.
    template <class T>
    void leave_behind(T what) {
        leave(std::make_shared<T>(std::move(what)));
    }

private:
    EngineThread(std::shared_ptr<EngineThreadState> shared, Thread thread);
    void leave(std::shared_ptr<void> what);

    std::shared_ptr<EngineThreadState> shared_;
    std::optional<Thread> thread_;
};

/// What the engines whose page code was given up on hold until their threads have freed them, each by its own measure
/// against its memory limit (`JsEngine::memory_in_use`). Any thread may ask.
size_t memory_left_behind();

/// Whether a thread was ever left behind. The process must then end without tearing down what such a thread may use.
bool any_left_behind();

/// For the engine: the span of one call into page code of `runtime` on this thread.
class PageCodeScope {
public:
    explicit PageCodeScope(js::Runtime& runtime);
    /// Where the thread was given up on meanwhile and this is the outermost call, this unwinds the work.
    ~PageCodeScope() noexcept(false);
    PageCodeScope(const PageCodeScope&) = delete;
    PageCodeScope& operator=(const PageCodeScope&) = delete;
};

/// For the engine: page code on this thread is to stop at `deadline`, or has none.
void note_page_deadline(std::optional<std::chrono::steady_clock::time_point> deadline);

} // namespace mavo::engine
