#pragma once

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace mavo {

/// Decimal digits with an optional leading "+", and nothing else.
Result<uint64_t> parse_u64(std::string_view text);

/// A duration flag's value in whole milliseconds: a decimal number and an optional unit, as in "1500", "0.4s" or
/// "2 min". Halves round up, and what exceeds the range becomes its end.
Result<uint64_t> parse_duration(std::string_view text);

/// Milliseconds as a span that can be added to any clock's present without overflow: anything beyond a century
/// becomes a century.
std::chrono::milliseconds clamped_duration(uint64_t milliseconds);

/// Whole milliseconds since `start`.
uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

/// Converts as a cast does, except that NaN gives 0 and a value beyond the range gives its end.
template <class Integer>
constexpr Integer saturating_cast(double value) {
    using Limits = std::numeric_limits<Integer>;
    if (value >= static_cast<double>(Limits::max()))
        return Limits::max();
    if (value <= static_cast<double>(Limits::min()))
        return Limits::min();
    return __builtin_isnan(value) ? 0 : static_cast<Integer>(value);
}

} // namespace mavo
