#pragma once

#include "support/process.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Times mean little on another machine, so a benchmark measures mavo and a peer in the same run and reports the ratio.
// Every figure becomes a row of one table: what, mavo's side, the peer's side, the ratio, its target, whether it was
// met, and the peak memory of each side where the side is a process of its own.
namespace mavo::bench {

/// The median time of one call, in seconds.
double time_call(const std::function<void()>& work);

struct Cost {
    /// The median of the whole process, or of one call.
    double seconds = 0;
    /// The peak resident size of its largest process; none for work done inside this one.
    std::optional<double> peak_mib;
};

/// Runs a command, which must succeed, for up to three seconds and at least three times.
Cost measure(const test::Words& command, const test::RunOptions& options = {});
Cost measure_mavo(test::Words args, const test::RunOptions& options = {});
/// Both commands as `measure` runs one, in blocks that take turns: for a ratio of two short runs.
std::pair<Cost, Cost> measure_in_turns(const test::Words& first, const test::Words& second,
                                       const test::RunOptions& options = {});

/// "1.8 ms"
std::string describe_time(double seconds);
/// "6.1 MiB"
std::string describe_mib(double mib);

/// One side of a row.
struct Side {
    /// What ran on that side: "curl -s", "n = 5,000". Empty where it is mavo doing what the row names.
    std::string name;
    /// The quantity that the ratio divides: seconds or MiB.
    double value = 0;
    /// The same for the reader: "4.67 ms", "260 MiB".
    std::string figure;
    std::optional<double> peak_mib;
};

/// A side measured by time.
Side timed(std::string name, const Cost& cost);
/// A side measured by its peak memory.
Side held(std::string name, double mib);

/// The peer's quantity over mavo's, which must be at least `target`: "times as fast".
void expect_faster(std::string_view what, const Side& mavo, const Side& peer, double target);
/// Mavo's quantity over the peer's, which must be at most `limit`.
void expect_within(std::string_view what, const Side& mavo, const Side& peer, double limit);
/// Mavo's peak memory, which must be at most `limit_mib`.
void expect_peak_below(std::string_view what, const Cost& mavo, double limit_mib);
/// Reports how the cost grows when the size doubles from `size`; quadratic work gives 4.
void expect_linear(std::string_view what, size_t size, const std::function<Cost(size_t size)>& cost_for);

/// The folder of saved pages beside the checkout.
std::filesystem::path saved_pages();

std::string repeat(std::string_view text, size_t count);

/// "200,000"
std::string with_thousands(size_t number);

bool register_benchmark(const char* name, void (*run)());

} // namespace mavo::bench

/// Defines a benchmark. `scripts/bench NAME...` runs those whose names contain one of its arguments.
#define MAVO_BENCHMARK(name)                                                                                           \
    static void name();                                                                                                \
    static const bool name##_is_registered = ::mavo::bench::register_benchmark(#name, name);                           \
    static void name()
