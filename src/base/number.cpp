/*
 * Turns decimal text into unsigned integers and durations into whole milliseconds, and helps
 * callers bound and measure such times. The parsers report malformed input as a failed Result, and
 * no function here keeps state.
 */
#include "base/number.h"

#include "base/ascii.h"
#include "base/text.h"

#include <cmath>
#include <cstdlib>

namespace mavo {

Result<uint64_t> parse_u64(std::string_view text) {
    if (text.empty())
        return fail("cannot parse integer from empty string");
    // A lone `+` is left in place, so that the digit check below refuses it.
    if (text.size() > 1 && text.front() == '+')
        text.remove_prefix(1);
    uint64_t value = 0;
    for (const char c : text) {
        if (!is_ascii_digit(c))
            return fail("invalid digit found in string");
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value))
            return fail("number too large to fit in target type");
    }
    return value;
}

Result<uint64_t> parse_duration(std::string_view text) {
    text = trim(text);
    if (text.empty())
        return fail("expected a duration like `500ms` / `5s` / `1m`");

    // Signs and exponents are not taken into the number: `-5s` fails here, and `1e3` leaves `e3`
    // as its unit.
    const std::string number(text.substr(0, text.find_first_not_of("0123456789.")));
    if (number.empty())
        return fail("expected a number before the unit in `{}`", text);
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // strtod stops at a second dot, so `1.2.3` is refused instead of being read as 1.2.
    if (*end != '\0')
        return fail("invalid number `{}`: invalid float literal", number);
    if (!std::isfinite(value))
        return fail("duration must be a non-negative finite number, got `{}`", number);

    const std::string unit = ascii_lowercase(trim(text.substr(number.size())));
    double factor = 1;
    if (is_one_of(unit, {"s", "sec", "secs", "seconds"}))
        factor = 1000;
    else if (is_one_of(unit, {"m", "min", "mins", "minutes"}))
        factor = 60'000;
    else if (!is_one_of(unit, {"", "ms"}))
        return fail("unknown duration unit `{}` (use ms / s / m)", unit);
    // Rounding comes after scaling, which keeps fractions of a unit: `1.5s` gives 1500.
    return saturating_cast<uint64_t>(std::round(value * factor));
}

std::chrono::milliseconds clamped_duration(uint64_t milliseconds) {
    constexpr std::chrono::milliseconds CENTURY = std::chrono::years(100);
    // Compared while still unsigned, since a count past the signed range could turn negative once
    // converted.
    return std::chrono::milliseconds(std::min<uint64_t>(milliseconds, CENTURY.count()));
}

uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    // Part of a millisecond is dropped; a `start` still to come would wrap to a huge count.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace mavo
