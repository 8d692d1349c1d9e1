#include "net/curl_loop.h"

#include <utility>

namespace mavo::net {

void initialize_curl() {
    [[maybe_unused]] static const CURLcode once = curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlLoop::~CurlLoop() {
    if (multi_)
        curl_multi_cleanup(multi_);
}

void CurlLoop::start(CURL* handle, Inbox& inbox, size_t tag) {
    const std::lock_guard lock(mutex_);
    if (!multi_) {
        multi_ = curl_multi_init();
        // A name lookup that outlived its request is not waited for at the end.
        curl_multi_setopt(multi_, CURLMOPT_QUICK_EXIT, 1L);
    }
    owners_.emplace(handle, Owner{&inbox, tag});
    arrivals_.push_back(handle);
    if (has_driver_)
        curl_multi_wakeup(multi_);
}

CurlLoop::Ended CurlLoop::await(Inbox& inbox) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !inbox.empty() || !has_driver_; });
    if (inbox.empty())
        drive(lock, inbox);
    const Ended ended = inbox.front();
    inbox.pop_front();
    return ended;
}

void CurlLoop::clean_up(CURL* handle) {
    const std::lock_guard lock(mutex_);
    if (has_driver_) {
        // Woken, the driver cleans it up at the start of its next turn, or as it stops.
        retired_.push_back(handle);
        curl_multi_wakeup(multi_);
    } else {
        curl_easy_cleanup(handle);
    }
}

void CurlLoop::drive(std::unique_lock<std::mutex>& lock, const Inbox& inbox) {
    has_driver_ = true;
    while (inbox.empty()) {
        const std::vector<CURL*> arrivals = std::exchange(arrivals_, {});
        const std::vector<CURL*> retired = std::exchange(retired_, {});
        lock.unlock();
        const Outcomes outcomes = turn(arrivals, retired);
        lock.lock();

        for (const auto& [handle, code] : outcomes) {
            const Owner owner = owners_.extract(handle).mapped();
            owner.inbox->push_back({owner.tag, code});
        }
        if (!outcomes.empty())
            changed_.notify_all();
    }
    // The last turn woke every waiter, and they see this as soon as they have the lock.
    has_driver_ = false;
    // Handed over after that turn began: nothing drives while this thread has the lock.
    for (CURL* handle : std::exchange(retired_, {}))
        curl_easy_cleanup(handle);
}

/// Moves every transfer on as far as it goes and, when none has ended, sleeps until there is more to do.
CurlLoop::Outcomes CurlLoop::turn(const std::vector<CURL*>& arrivals, const std::vector<CURL*>& retired) {
    for (CURL* handle : retired)
        curl_easy_cleanup(handle);
    Outcomes outcomes;
    for (CURL* handle : arrivals) {
        if (curl_multi_add_handle(multi_, handle) != CURLM_OK)
            outcomes.emplace_back(handle, CURLE_FAILED_INIT);
    }
    int count = 0;
    curl_multi_perform(multi_, &count);
    while (const CURLMsg* message = curl_multi_info_read(multi_, &count)) {
        outcomes.emplace_back(message->easy_handle, message->data.result);
        curl_multi_remove_handle(multi_, message->easy_handle);
    }
    if (outcomes.empty()) {
        constexpr int LONGEST_SLEEP_MS = 1000;
        curl_multi_poll(multi_, nullptr, 0, LONGEST_SLEEP_MS, nullptr);
    }
    return outcomes;
}

} // namespace mavo::net
