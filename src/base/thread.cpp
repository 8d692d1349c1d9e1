#include "base/thread.h"

#include <memory>
#include <system_error>

namespace mavo {

namespace {

struct Task {
    std::string name;
    std::function<void()> work;
};

void* run_task(void* pointer) noexcept {
    constexpr size_t LONGEST_NAME = 15;
    const std::unique_ptr<Task> task(static_cast<Task*>(pointer));
    pthread_setname_np(pthread_self(), task->name.substr(0, LONGEST_NAME).c_str());
    task->work();
    return nullptr;
}

} // namespace

Result<Thread> Thread::start(std::string name, std::function<void()> work, size_t stack_size) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_size);

    auto* task = new Task{std::move(name), std::move(work)};
    pthread_t handle{};
    const int error = pthread_create(&handle, &attributes, run_task, task);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete task;
        return fail("{}", std::generic_category().message(error));
    }
    return Thread(handle);
}

void Thread::join() {
    if (const auto handle = std::exchange(handle_, std::nullopt))
        pthread_join(*handle, nullptr);
}

void Thread::detach() {
    if (const auto handle = std::exchange(handle_, std::nullopt))
        pthread_detach(*handle);
}

} // namespace mavo
