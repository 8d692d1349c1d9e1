#pragma once

#include "artifact/plat.h"
#include "cli/args.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The words that `stamp` and `run` share.
namespace mavo::cli {

struct SigningFlags {
    artifact::SigningOptions options;
    /// Every other word, in order.
    std::vector<std::string> rest;
};

/// Takes out `--key PATH`, `--lineage LABEL` and `--no-sign`, wherever they stand; the last value of each counts.
OrExit<SigningFlags> parse_signing_flags(Args args);

struct RunFlags {
    std::optional<uint64_t> seed;
    /// 0 is no limit.
    uint64_t timeout_ms = DEFAULT_TIMEOUT_MS;
    /// A file, or "-" for standard input.
    std::string input;
};

/// `--seed N`, `--timeout DUR` and the one input word, in any order. `verb` is for the usage line.
OrExit<RunFlags> parse_run_flags(Args args, std::string_view verb);

/// The value of `--seed`: decimal, with an optional "+".
OrExit<uint64_t> parse_seed_value(ArgReader& words);

} // namespace mavo::cli
