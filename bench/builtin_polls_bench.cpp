#include "harness.h"

#include <fmt/format.h>

namespace mavo::bench {

namespace {

// A sort of 200,000 strings, one of them `length` code units long, which the sort compares with the others at
// their first code unit.
std::string sort_with_one_of(size_t length) {
    return fmt::format("const a = Array.from({{length: 2e5}}, (_, i) => 'k' + (i * 7919 % 2e5));"
                       "a[0] = 'y'.repeat({}); a.sort(); a.length",
                       length);
}

// Ten searches of 8 MiB for a needle `length` code units long, which differs from the text at its third code unit
// at each of the four million places where its first one is.
std::string search_for_a_needle_of(size_t length) {
    return fmt::format("const s = 'ab'.repeat(1 << 22), t = 'b' + 'a'.repeat({}); let n = 0;"
                       "for (let i = 0; i < 10; i++) n += s.indexOf(t); n",
                       length - 1);
}

// The same work with a long string and with a short one: the polls count what the comparisons do, so the long one
// should cost no more.
void long_against_short(std::string_view what, const std::string& with_long, const std::string& with_short) {
    const auto [ours, peer] = measure_in_turns({test::mavo_executable(), "eval-js", with_long},
                                               {test::mavo_executable(), "eval-js", with_short});
    expect_within(what, timed("", ours), timed("a short one", peer), 1.1);
}

} // namespace

MAVO_BENCHMARK(eval_js_long_strings) {
    long_against_short("`mavo eval-js` sorting 200,000 strings, one of them 1 MiB long: time against the same sort "
                       "with 16 code units in its place",
                       sort_with_one_of(1 << 20), sort_with_one_of(16));
    long_against_short("`mavo eval-js` searching 8 MiB for a needle of 1 MiB that differs early: time against a "
                       "needle of 16 code units",
                       search_for_a_needle_of(1 << 20), search_for_a_needle_of(16));
}

} // namespace mavo::bench
