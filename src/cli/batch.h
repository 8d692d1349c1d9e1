#pragma once

#include "cli/batch_options.h"
#include "cli/engines.h"
#include "cli/exit_code.h"

namespace mavo::cli {

/// Runs one job per URL on `parallel` workers that share one fetcher, and so one connection pool and one cookie jar.
/// Each worker prints the whole row of its URL before it takes the next, so that no more than `parallel` pages are
/// ever held. Rows come in the order the jobs finish. Success when any row was ok. `engine_hook` sees each row's
/// engine.
ExitCode run_batch(const BatchOptions& options, EngineHook engine_hook = {});

} // namespace mavo::cli
