#include "engine/engine_thread.h"

#include "base/deadline.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace mavo::engine {

using Clock = std::chrono::steady_clock;

struct EngineThreadState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::function<void()>> task;
    bool done = false;
    bool stopping = false;
    bool abandoned = false;
    /// How deep in page code the thread is.
    size_t depth = 0;
    std::optional<Clock::time_point> give_up_at;
};

namespace {

/// That of the thread we are on, if it is an engine thread.
thread_local EngineThreadState* current = nullptr;

std::mutex left_mutex;
/// Never freed, so that the end of the process takes nothing from under a thread that still runs.
auto* const left = new std::vector<std::shared_ptr<void>>;
bool anything_left = false;

[[noreturn]] void stop_for_good() {
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(24));
}

void serve(const std::shared_ptr<EngineThreadState>& shared) {
    current = shared.get();
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->task || shared->stopping; });
        if (!shared->task)
            return;
        // Kept on this thread's stack, which outlives any waiting for it.
        const std::function<void()> task = std::move(*std::exchange(shared->task, std::nullopt));
        shared->give_up_at.reset();
        lock.unlock();
        task();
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
        if (shared_->abandoned)
            return;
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
    lock.unlock();
    thread_->detach();
    const std::lock_guard left_lock(left_mutex);
    if (!std::exchange(anything_left, true)) {
        std::fputs("page code did not stop at its deadline; its engine is left running on a thread of its own until "
                   "the process ends\n",
                   stderr);
    }
    return false;
}

bool EngineThread::left_behind() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->abandoned;
}

void keep_until_exit(std::shared_ptr<void> what) {
    const std::lock_guard lock(left_mutex);
    left->push_back(std::move(what));
}

bool any_left_behind() {
    const std::lock_guard lock(left_mutex);
    return anything_left;
}

PageCodeScope::PageCodeScope() {
    if (!current)
        return;
    const std::lock_guard lock(current->mutex);
    if (current->depth++ == 0)
        current->changed.notify_all();
}

PageCodeScope::~PageCodeScope() {
    if (!current)
        return;
    std::unique_lock lock(current->mutex);
    --current->depth;
    if (current->abandoned) {
        lock.unlock();
        stop_for_good();
    }
}

void note_page_deadline(std::optional<Clock::time_point> deadline) {
    if (!current)
        return;
    const std::lock_guard lock(current->mutex);
    current->give_up_at = deadline ? std::optional(Deadline::later(*deadline, LAST_RESORT_GRACE)) : std::nullopt;
    current->changed.notify_all();
}

} // namespace mavo::engine
