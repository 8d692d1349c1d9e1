#pragma once

#include "support/process.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Times mean little on another machine, so a benchmark measures mavo and a peer in the same run and reports the ratio.
namespace mavo::bench {

/// The median time of one call, in seconds.
double time_call(const std::function<void()>& work);

struct Cost {
    /// The median of the whole process.
    double seconds = 0;
    /// The peak resident size of its largest process.
    double peak_mib = 0;

    /// "1.8 ms, 6.1 MiB"
    std::string describe() const;
};

/// Runs a command, which must succeed, for up to three seconds and at least three times.
Cost measure(const test::Words& command, const test::RunOptions& options = {});
Cost measure_mavo(test::Words args, const test::RunOptions& options = {});

/// "1.8 ms"
std::string describe_time(double seconds);

// Each of these adds a row to the table. `detail` gives the two measurements behind the figure.
void expect_at_least(std::string_view what, double figure, double target, std::string_view detail);
void expect_at_most(std::string_view what, double figure, double target, std::string_view detail);
/// Reports how the time grows when the size doubles from `size`; quadratic work gives 4.
void expect_linear(std::string_view what, size_t size, const std::function<double(size_t size)>& seconds_for);

/// The folder of saved pages beside the checkout.
std::filesystem::path saved_pages();

std::string repeat(std::string_view text, size_t count);

bool register_benchmark(const char* name, void (*run)());

} // namespace mavo::bench

/// Defines a benchmark. `scripts/bench NAME...` runs those whose names contain one of its arguments.
#define MAVO_BENCHMARK(name)                                                                                           \
    static void name();                                                                                                \
    static const bool name##_is_registered = ::mavo::bench::register_benchmark(#name, name);                           \
    static void name()
