#pragma once

#include "search/setup.h"
#include "support/paths.h"
#include "support/site.h"

#include <atomic>
#include <mutex>
#include <vector>

// What a search runs against in tests: engines on loopback and a clock that never waits.
namespace mavo::test {

/// Time passes only when something sleeps, at once.
class FakeClock final : public search::SearchClock {
public:
    static constexpr int64_t START_UNIX = 1'700'000'000;

    std::chrono::nanoseconds monotonic() override { return std::chrono::nanoseconds(now_.load()); }
    void sleep_for(std::chrono::nanoseconds span) override {
        const std::lock_guard lock(mutex_);
        sleeps_.push_back(span);
        now_ += span.count();
    }
    int64_t unix_seconds() override { return START_UNIX + now_.load() / 1'000'000'000; }

    std::vector<std::chrono::nanoseconds> sleeps() const {
        const std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    std::atomic<int64_t> now_{0};
    mutable std::mutex mutex_;
    std::vector<std::chrono::nanoseconds> sleeps_;
};

/// Every engine on one site, each below a path of its name ("/mojeek/search", "/wiki/api/..."), with a fresh cache.
struct StandIns {
    Site site;
    TempDir files;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();

    search::SearchSetup setup() const {
        return {
            .hosts =
                {
                    .mojeek = site.url("/mojeek"),
                    .brave = site.url("/brave"),
                    .ddg_html = site.url("/ddg"),
                    .ddg_lite = site.url("/ddg-lite"),
                    .marginalia = site.url("/marginalia"),
                    .wikipedia = site.url("/wiki"),
                },
            .clock = clock,
            .cache_folder = files.path("cache"),
        };
    }
};

} // namespace mavo::test
