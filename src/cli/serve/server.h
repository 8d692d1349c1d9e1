#pragma once

#include "cli/exit_code.h"

namespace mavo::cli::serve {

/// JSON-RPC 2.0 over standard input and output, one request a line, handled one at a time and answered in order.
/// Announces itself with a "ready" line first. Status 0 at the end of input or when the reader has gone; 1 when
/// standard input cannot be read or is not UTF-8.
ExitCode run_server();

} // namespace mavo::cli::serve
