#pragma once

#include "cli/args.h"

// `stamp --template`: a template and its parameters become a plat.
namespace mavo::cli {

/// The driver: collects `--param`, `--values` and `--seed` into the words of `run_template_stamp`.
ExitCode cmd_stamp_template(Args args);

/// Reads `--seed S`, `--param NAME=VALUE` and the template path, which comes last, stamps the template and prints
/// the plat, or a kind envelope.
ExitCode run_template_stamp(Args words);

} // namespace mavo::cli
