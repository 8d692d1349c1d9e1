#include "engine/pump.h"

#include "engine/timers.h"

namespace mavo::engine {

namespace {

constexpr size_t MAX_JOBS = 10'000;
constexpr size_t MAX_STEPS_FOR_MESSAGES = 100;

EvalResult<> execute_pending_jobs_until_idle(EngineState& state) {
    for (size_t count = 0; count < MAX_JOBS; ++count) {
        const std::optional<bool> ran = TRY(state.check(state.runtime.attempt(state.runtime.run_next_job())));
        if (!ran)
            state.log(web::ConsoleLevel::Error, "microtask: Job raised an exception");
        else if (!*ran)
            return {};
    }
    return fail_engine("microtask queue did not settle after {} jobs; the script may have an infinite loop or produce "
                       "a very large value",
                       MAX_JOBS);
}

/// Jobs, the timers already due, and the jobs that those have left.
EvalResult<> run_quiet_step(EngineState& state) {
    TRY(execute_pending_jobs_until_idle(state));
    TRY(fire_due_timers(state, 0));
    return execute_pending_jobs_until_idle(state);
}

} // namespace

EvalResult<uint64_t> pump_pending_requests(EngineState& state) {
    TRY(run_quiet_step(state));
    for (size_t steps = 0; state.undelivered_messages > 0 && steps < MAX_STEPS_FOR_MESSAGES; ++steps)
        TRY(run_quiet_step(state));
    return 0;
}

} // namespace mavo::engine
