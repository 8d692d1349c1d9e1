/*
 * Provides the default clock of a search, one stateless object shared by all callers and built on
 * the standard steady and system clocks.
 */
#include "search/setup.h"

#include <thread>

namespace mavo::search {

namespace {

class SystemClock final : public SearchClock {
public:
    std::chrono::nanoseconds monotonic() override { return std::chrono::steady_clock::now().time_since_epoch(); }
    void sleep_for(std::chrono::nanoseconds span) override { std::this_thread::sleep_for(span); }
    int64_t unix_seconds() override {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        // Floor also rounds down before 1970: half a second before the epoch gives -1, not 0.
        return std::chrono::floor<std::chrono::seconds>(now).count();
    }
};

} // namespace

std::shared_ptr<SearchClock> system_search_clock() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace mavo::search
