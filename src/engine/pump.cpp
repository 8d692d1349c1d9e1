#include "engine/pump.h"

#include "engine/timers.h"
#include "web/api/requests.h"

namespace mavo::engine {

namespace {

constexpr size_t MAX_JOBS = 10'000;
constexpr size_t MAX_STEPS_FOR_MESSAGES = 100;
constexpr size_t MAX_ROUNDS = 1000;

EvalResult<> execute_pending_jobs_until_idle(EngineState& state) {
    for (size_t count = 0; count < MAX_JOBS; ++count) {
        const std::optional<bool> ran = TRY(state.check(state.runtime.attempt(state.runtime.run_next_job())));
        if (!ran)
            TRY(state.check(state.log(web::ConsoleLevel::Error, "microtask: Job raised an exception")));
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

/// The answer to a request whose turn has come: each gets what is left of the deadline, and none is sent after it.
web::RequestOutcome outcome_of(const EngineState& state, web::RequestKind kind, const web::QueuedRequest& request,
                               MemoryUnit& memory) {
    if (state.deadline && state.deadline->passed())
        return web::timed_out_request(kind, request);
    return web::carry_out_request(state.request_mode(), kind, request, memory);
}

/// Carries out every request queued so far, the fetches before the XHRs, one at a time. Gives how many. Waiting for the
/// answers and delivering them is the engine's own work, which the deadline ends between requests, not within one.
/// Each answer's body is weighed as it arrives, and the page's memory takes over that draw as it counts the body, or
/// the draw goes back with the body.
EvalResult<size_t> run_request_round(EngineState& state) {
    const js::Runtime::EngineWork own(state.runtime);
    auto fetches = std::exchange(state.requests->fetches, {});
    for (web::PendingFetch& pending : fetches) {
        MemoryUnit memory;
        auto outcome = outcome_of(state, web::RequestKind::Fetch, pending.request, memory);
        TRY(state.check(web::build_fetch_response(state, std::move(pending), std::move(outcome), memory),
                        "resolve fetch promise: "));
    }
    auto xhrs = std::exchange(state.requests->xhrs, {});
    for (web::PendingXhr& pending : xhrs) {
        MemoryUnit memory;
        auto outcome = outcome_of(state, web::RequestKind::Xhr, pending.request, memory);
        TRY(state.check(web::settle_xhr(state, std::move(pending), std::move(outcome), memory), "resolve xhr: "));
    }
    return fetches.size() + xhrs.size();
}

bool has_requests(const EngineState& state) {
    return !state.requests->fetches.empty() || !state.requests->xhrs.empty();
}

} // namespace

// Requests go out one at a time, in the order the page made them: that order is recorded, and the recording hashed.
// Timers fire only in a round that carried out no request. A round that ends past the deadline of requests ends the
// pump as an interrupt would, once the reactions to its answers have run: the requests that it did not send have
// failed as timed out, and those that it did have been delivered.
EvalResult<uint64_t> pump_pending_requests(EngineState& state) {
    uint64_t total = 0;
    size_t message_steps = 0;
    for (size_t rounds = 0;; ++rounds) {
        if (state.fetch_mode) {
            if (rounds >= MAX_ROUNDS)
                return fail_engine("pending-jobs pump exceeded {} rounds - possible infinite fetch loop", MAX_ROUNDS);
            TRY(execute_pending_jobs_until_idle(state));
            if (const size_t carried = TRY(run_request_round(state)); carried > 0) {
                total += carried;
                // The answers that came by the deadline are delivered, their reactions run in whatever time page code
                // has after it; what the page then makes of them is not waited for. Where it has none, they would be
                // stopped at their first polling point, and so wait for the page's next call.
                if (state.deadline && state.deadline->passed()) {
                    if (!state.runtime.past_interrupt_due())
                        TRY(execute_pending_jobs_until_idle(state));
                    return std::unexpected(JsEvalError::interrupted());
                }
                continue;
            }
        }
        TRY(run_quiet_step(state));
        if (state.fetch_mode && has_requests(state))
            continue;
        // A message posted to a port is delivered by a timer of its own; the page is not at rest before that.
        if (state.undelivered_messages == 0 || message_steps++ >= MAX_STEPS_FOR_MESSAGES)
            return total;
    }
}

} // namespace mavo::engine
