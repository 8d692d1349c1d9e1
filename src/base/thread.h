#pragma once

#include "base/result.h"

#include <pthread.h>

#include <functional>
#include <optional>

namespace mavo {

/// A named thread with an 8 MiB stack, whatever the process's limits say: enough for a script engine to live on.
/// It is joined with its owner.
class Thread {
public:
    static constexpr size_t STACK_SIZE = 8 << 20;
    /// For a thread that only waits, and then wakes others or ends the process with a line, whose stack would otherwise
    /// take 8 MiB of a limited address space.
    static constexpr size_t SMALL_STACK_SIZE = 256 << 10;

    static Result<Thread> start(std::string name, std::function<void()> work, size_t stack_size = STACK_SIZE);

    Thread(Thread&& other) noexcept : handle_(std::exchange(other.handle_, std::nullopt)) {}
    ~Thread() { join(); }

    void join();
    /// Lets the thread run on unowned; the process does not wait for it.
    void detach();

private:
    explicit Thread(pthread_t handle) : handle_(handle) {}

    std::optional<pthread_t> handle_;
};

} // namespace mavo
