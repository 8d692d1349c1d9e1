#pragma once

#include <cstdint>
#include <string>

namespace mavo::page {

enum class StepPhase { Started, Finished };

/// The time that the report of a plan's step gives, such as "1970-01-01T00:00:00.003Z". No clock is read, so that a
/// replay gives the same bytes: each step starts two milliseconds after the last, and takes one.
std::string format_utc_timestamp(uint64_t step_index, StepPhase phase);

} // namespace mavo::page
