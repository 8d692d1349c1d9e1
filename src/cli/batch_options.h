#pragma once

#include "base/result.h"
#include "cli/args.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command line of `batch`, which has its own flags and duration form.
namespace mavo::cli {

inline constexpr uint64_t BATCH_MAX_PARALLEL = 32;

inline constexpr std::string_view BATCH_USAGE =
    "usage: mavo batch [open|read] <urls...> [--parallel N] [--timeout DUR | --timeout-per-url DUR] [--fail-fast] "
    "[--include CSV] [--js-fetch]\n"
    "stdin mode: cat urls.txt | mavo batch [open|read]";

/// Whole seconds and the nanoseconds below one: the largest value the command line takes runs past 64 bits of
/// nanoseconds.
struct BatchDuration {
    uint64_t seconds = 0;
    uint32_t nanos = 0;

    bool operator==(const BatchDuration&) const = default;
};

enum class BatchVerb { Open, Read };

struct BatchOptions {
    BatchVerb verb = BatchVerb::Open;
    /// Those of the arguments, then those of standard input. Duplicates stay; nothing is checked yet.
    std::vector<std::string> urls;
    /// From 1 to `BATCH_MAX_PARALLEL`.
    uint64_t parallel = 8;
    BatchDuration per_url_timeout{30, 0};
    bool fail_fast = false;
    std::optional<std::string> include;
    bool allow_js_fetch = false;
};

/// A number and a unit, "ms", "us", "s" or "m", which must be there. Zero is a deadline that has already passed.
Result<BatchDuration> parse_batch_duration(std::string_view text);

/// Scans the arguments, then reads standard input unless it is a terminal. Every message ends with a line feed and
/// the usage. A `--parallel` above the maximum is clamped with a notice on standard error.
Result<BatchOptions> parse_batch_args(Args args);

} // namespace mavo::cli
