#pragma once

#include "base/deadline.h"
#include "base/json.h"
#include "cli/args.h"
#include "engine/js_engine.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What `eval-js` and `eval-dom` share: their flags, the thread that owns the engine, the deadline that stops it, and
// the printing of the result.
namespace mavo::cli {

struct EvalOptions {
    uint64_t seed = 0;
    /// None, or 0, sets no deadline.
    std::optional<uint64_t> js_timeout_ms;
    /// Only for `eval-dom`.
    uint64_t timeout_ms = DEFAULT_TIMEOUT_MS;
    bool js_fetch = false;
    std::vector<std::string> positionals;
};

enum class EvalVerb { Js, Dom };

/// Reads the flags; a problem has been reported when this fails.
OrExit<EvalOptions> parse_eval_options(EvalVerb verb, Args args);

/// Prints the usage and the "missing_arg" envelope when there are fewer positional words than `count`.
OrExit<> require_positionals(EvalVerb verb, const EvalOptions& options, size_t count);

/// The code word itself, or all of standard input for "-".
OrExit<std::string> read_code(const std::string& word);

using EvalOutcome = engine::EvalResult<engine::EvalOutcome>;

/// Leaves an engine whose work is done to the end of the process, which gives its memory back at once: freeing it
/// object by object costs more than a short evaluation. Builds with a leak checker free it, so that the check holds.
void leave_to_exit(engine::JsEngine engine);

/// Runs `work`, and prints what it gives with `emit_eval_result`; `extra` adds keys to the result. Gives the status.
/// With a timeout, `work` is given the deadline for its engine and runs on an engine thread, whose page code, if it
/// has not come back `engine::LAST_RESORT_GRACE` after the deadline, is given up on with the timeout result.
ExitCode run_evaluation(EvalVerb verb, const EvalOptions& options,
                        const std::function<EvalOutcome(const std::optional<Deadline>& deadline)>& work,
                        const std::function<Json(const EvalOutcome& outcome)>& extra = {});

/// Prints the result of an evaluation, pretty: the value and its console, the timeout when the deadline has passed
/// and the evaluation failed, or the failure. `extra` keys go in last. Gives 0 for a success that was printed, else 1.
ExitCode emit_eval_result(const EvalOutcome& outcome, bool timed_out, std::optional<uint64_t> timeout_ms,
                          std::chrono::steady_clock::time_point start, const Json& extra = Json::object());

} // namespace mavo::cli
