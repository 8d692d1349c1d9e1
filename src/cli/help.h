#pragma once

namespace mavo::cli {

/// Prints the one usage reference on standard output.
void print_help();

} // namespace mavo::cli
