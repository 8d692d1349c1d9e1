/*
 * Turns a step's index and phase into a UTC time by counting them as milliseconds from the start
 * of 1970.
 */
#include "page/timestamp.h"

#include "base/format.h"

#include <ctime>

namespace mavo::page {

std::string format_utc_timestamp(uint64_t step_index, StepPhase phase) {
    // Step 3 finished is 3 * 2 + 1 = 7 milliseconds; an index too large to double gives
    // `UINT64_MAX`.
    const uint64_t milliseconds =
        step_index > UINT64_MAX / 2 ? UINT64_MAX : step_index * 2 + (phase == StepPhase::Finished ? 1 : 0);
    const auto seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm time{};
    gmtime_r(&seconds, &time);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", time.tm_year + 1900, time.tm_mon + 1, time.tm_mday,
                       time.tm_hour, time.tm_min, time.tm_sec, milliseconds % 1000);
}

} // namespace mavo::page
