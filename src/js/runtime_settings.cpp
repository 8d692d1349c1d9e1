#include "js/runtime.h"

#include <algorithm>
#include <cstring>

// The settings that the patches in cmake/quickjs/ add to QuickJS.
namespace mavo::js {

Result<> Runtime::set_clock(std::function<int64_t()> now_ms) {
    clock_ = std::move(now_ms);
    JS_SetClockSource(runtime_, [](void* self) { return static_cast<Runtime*>(self)->clock_(); }, this);
    // The context took the origin of `performance.now()` from the machine's clock; a new `performance` takes this one.
    if (JS_AddPerformance(context_) < 0)
        return std::unexpected(Thrown{});
    return {};
}

void Runtime::set_random_source(std::function<uint64_t()> next_bits) {
    random_source_ = std::move(next_bits);
    const auto fill = [](void* self, uint8_t* buffer, size_t size) {
        const uint64_t bits = static_cast<Runtime*>(self)->random_source_();
        std::memcpy(buffer, &bits, std::min(size, sizeof bits));
    };
    JS_SetRandomSource(runtime_, fill, this);
}

Result<> Runtime::set_time_zone(const char* zone) {
    if (const int status = JS_SetRuntimeTimezone(runtime_, zone); status != 0)
        return throw_error(ErrorType::InternalError, fmt::format("JS_SetRuntimeTimezone returned {}", status));
    return {};
}

void Runtime::set_max_stringify_bytes(size_t bytes) {
    JS_SetMaxStringifyBytes(runtime_, bytes);
}

void Runtime::set_interrupt_poll_granularity(uint32_t polling_points) {
    JS_SetInterruptPollGranularity(runtime_, polling_points);
}

} // namespace mavo::js
