#include "engine/engine_thread.h"

#include "base/deadline.h"
#include "base/process_memory.h"
#include "js/runtime.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

namespace mavo::engine {

using Clock = std::chrono::steady_clock;

struct EngineThreadState {
    /// The system's id of the thread.
    pid_t id = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::function<void()>> task;
    bool done = false;
    bool stopping = false;
    bool abandoned = false;
    /// Set when the owner of a thread left behind has handed over what it may still use, or has let go of it.
    bool let_go = false;
    std::vector<std::shared_ptr<void>> kept;
    /// How deep in page code the thread is, and the engine of the outermost call.
    size_t depth = 0;
    js::Runtime* page_runtime = nullptr;
    /// What the engine given up on held when its page code came back, until the thread has freed it.
    size_t held = 0;
    std::optional<Clock::time_point> give_up_at;
};

namespace {

/// What unwinds the work of a thread left behind, from page code that has come back to the thread's loop.
struct GivenUp {};

/// That of the thread we are on, if it is an engine thread.
thread_local EngineThreadState* current = nullptr;

std::mutex left_mutex;
/// The threads left behind that have not yet freed what they hold. Taken before the lock of any of them.
auto* const left = new std::vector<std::shared_ptr<EngineThreadState>>;
bool anything_left = false;

/// The allocator keeps what a thread frees for a while, to use it again, but a thread that ends uses nothing again; and
/// the engines of pages that come and go hold blocks of so many sizes that what one leaves seldom fits the next.
void release_freed_memory() {
    give_back_freed_memory();
}

/// On a thread left behind, once its work has been unwound: frees what was left to it, here, where the engine lived.
void free_what_was_left(const std::shared_ptr<EngineThreadState>& shared) {
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock, [&] { return shared->let_go; });
    std::vector<std::shared_ptr<void>> kept = std::move(shared->kept);
    lock.unlock();
    kept.clear();
    release_freed_memory();

    const std::lock_guard left_lock(left_mutex);
    std::erase(*left, shared);
}

/// The nicest value there is. The thread still gets a little of a busy processor, which it needs to come back and free
/// what it holds.
constexpr int LOWEST_PRIORITY = 19;

void serve(const std::shared_ptr<EngineThreadState>& shared) {
    current = shared.get();
    std::unique_lock lock(shared->mutex);
    shared->id = gettid();
    shared->changed.notify_all();
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->task || shared->stopping; });
        if (!shared->task) {
            lock.unlock();
            release_freed_memory();
            return;
        }
        // Kept on this thread's stack, which outlives any waiting for it.
        const std::function<void()> task = std::move(*std::exchange(shared->task, std::nullopt));
        shared->give_up_at.reset();
        lock.unlock();
        // What the last work left for other threads to free (a row that another prints, say) has been freed by now.
        // Under a limit on the address space it counts as room only once back in the allocator's regions, and goes
        // back before this work is weighed.
        if (address_space_limited())
            release_freed_memory();
        try {
            task();
        } catch (const GivenUp&) {
            free_what_was_left(shared);
            return;
        }
        lock.lock();
        shared->done = true;
        shared->changed.notify_all();
    }
}

} // namespace

EngineThread::EngineThread(std::shared_ptr<EngineThreadState> shared, Thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}
EngineThread::EngineThread(EngineThread&&) noexcept = default;

Result<EngineThread> EngineThread::start(std::string name) {
    auto shared = std::make_shared<EngineThreadState>();
    // The thread holds its state as long as it runs, left behind or not.
    Thread thread = TRY(Thread::start(std::move(name), [shared] { serve(shared); }));
    return EngineThread(std::move(shared), std::move(thread));
}

EngineThread::~EngineThread() {
    if (!shared_)
        return;
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->abandoned) {
            shared_->let_go = true;
            shared_->changed.notify_all();
            return;
        }
        shared_->stopping = true;
        shared_->changed.notify_all();
    }
    thread_->join();
}

bool EngineThread::run(const std::function<void()>& work) {
    if (current == shared_.get()) {
        work();
        return true;
    }
    std::unique_lock lock(shared_->mutex);
    if (shared_->abandoned)
        return false;
    shared_->task = work;
    shared_->done = false;
    shared_->changed.notify_all();
    for (;;) {
        if (shared_->done)
            return true;
        const std::optional<Clock::time_point> give_up_at = shared_->give_up_at;
        if (give_up_at && Clock::now() >= *give_up_at) {
            // Work outside page code is the engine's own, which ends by itself.
            if (shared_->depth > 0)
                break;
            shared_->changed.wait(lock);
        } else if (give_up_at) {
            shared_->changed.wait_until(lock, *give_up_at);
        } else {
            shared_->changed.wait(lock);
        }
    }
    shared_->abandoned = true;
    // It is in page code, so its engine is there until the thread sees this.
    shared_->page_runtime->hold_to_memory_in_use();
    setpriority(PRIO_PROCESS, shared_->id, LOWEST_PRIORITY);
    lock.unlock();
    thread_->detach();
    // The thread frees what it holds only once let go of, which is after this.
    const std::lock_guard left_lock(left_mutex);
    left->push_back(shared_);
    if (!std::exchange(anything_left, true)) {
        std::fputs("page code did not stop at its deadline; its engine is left running on a thread of its own, which "
                   "frees it when that code comes back\n",
                   stderr);
    }
    return false;
}

bool EngineThread::left_behind() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->abandoned;
}

void EngineThread::leave(std::shared_ptr<void> what) {
    // Once let go of, the thread may free what holds this object.
    const std::shared_ptr<EngineThreadState> shared = shared_;
    const std::lock_guard lock(shared->mutex);
    shared->kept.push_back(std::move(what));
    shared->let_go = true;
    shared->changed.notify_all();
}

size_t memory_left_behind() {
    const std::lock_guard left_lock(left_mutex);
    size_t held = 0;
    for (const std::shared_ptr<EngineThreadState>& state : *left) {
        const std::lock_guard lock(state->mutex);
        held += state->page_runtime ? state->page_runtime->memory_in_use() : state->held;
    }
    return held;
}

bool any_left_behind() {
    const std::lock_guard lock(left_mutex);
    return anything_left;
}

PageCodeScope::PageCodeScope(js::Runtime& runtime) {
    if (!current)
        return;
    const std::lock_guard lock(current->mutex);
    if (current->depth++ == 0) {
        current->page_runtime = &runtime;
        current->changed.notify_all();
    }
}

PageCodeScope::~PageCodeScope() noexcept(false) {
    if (!current)
        return;
    std::unique_lock lock(current->mutex);
    if (--current->depth > 0)
        return;
    js::Runtime* const runtime = std::exchange(current->page_runtime, nullptr);
    if (!current->abandoned)
        return;
    current->held = runtime->memory_in_use();
    lock.unlock();
    // Only the outermost call gets here, and no exception crosses page code: nothing else unwinds now.
    if (std::uncaught_exceptions() == 0)
        throw GivenUp{};
}

void note_page_deadline(std::optional<Clock::time_point> deadline) {
    if (!current)
        return;
    const std::lock_guard lock(current->mutex);
    current->give_up_at = deadline ? std::optional(Deadline::later(*deadline, LAST_RESORT_GRACE)) : std::nullopt;
    current->changed.notify_all();
}

} // namespace mavo::engine
