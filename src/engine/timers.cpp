/*
 * Gives page script its timer functions and runs the callbacks that fall due. The installed
 * functions add to and clear from the one scheduler in the engine state. When the clock is
 * advanced, the scheduler hands each callback to a runner that turns a throw into a console error.
 */
#include "engine/timers.h"

#include "engine/exception_text.h"
#include "js/function.h"

#include <cmath>

namespace mavo::engine {

namespace {

using Repeat = TimerScheduler::Repeat;

template <Repeat REPEAT>
js::Result<uint32_t> add_timer(EngineState& state, js::Function callback, js::IfPassed<double> delay) {
    const bool is_usable = delay && std::isfinite(*delay) && *delay > 0;
    // The cap keeps the cast in range: 1.7 becomes 1, 1e12 becomes 2147483647, while NaN, infinity
    // and negatives give 0.
    const auto delay_ms = is_usable ? static_cast<uint32_t>(std::min<double>(*delay, INT32_MAX)) : 0;
    return state.timers.add(std::move(callback), delay_ms, REPEAT);
}

js::Result<> clear_timer(EngineState& state, std::optional<js::Value> id) {
    const double number = id && id->is_number() ? TRY(id->to_number()) : -1;
    // A missing or non-number id arrives as -1 and NaN fails both comparisons, so these are
    // ignored without an error; 3.7 clears timer 3.
    if (number >= 0 && number <= UINT32_MAX)
        state.timers.clear(static_cast<uint32_t>(number));
    return {};
}

/// The console's entry for a callback that threw `thrown`.
js::Result<std::string> failure_entry(const js::Value& thrown) {
    constexpr std::string_view THREW = "timer callback threw: ";
    if (!thrown.is_error())
        return fmt::format("{}timer callback threw a non-Error value", THREW);
    const std::string message = TRY(read_text(thrown, "message")).value_or("");
    const std::string stack = TRY(read_text(thrown, "stack")).value_or("");
    // Charged before the joined string is allocated, so a refusal returns first.
    const js::MemoryCharge joining = TRY(js::MemoryCharge::for_copy(thrown.runtime(), message.size() + stack.size()));
    std::string entry;
    entry.reserve(THREW.size() + message.size() + 1 + stack.size());
    entry.append(THREW).append(message);
    if (!stack.empty())
        entry.append(1, '\n').append(stack);
    return entry;
}

js::Result<> run_callback(EngineState& state, const js::Value& callback) {
    TRY(state.runtime.poll_interrupt());
    if (callback.call())
        return {};
    // A failure here goes to the caller and is not logged.
    const js::Value thrown = TRY(state.runtime.catch_exception());
    return state.log(web::ConsoleLevel::Error, TRY(failure_entry(thrown)));
}

} // namespace

js::Result<> install_timers(EngineState& state) {
    const js::Value global = state.runtime.global();
    TRY(global.set("setTimeout", add_timer<Repeat::No>));
    TRY(global.set("setInterval", add_timer<Repeat::Yes>));
    TRY(global.set("clearTimeout", clear_timer));
    // The same function as above, so either name clears either kind of timer.
    return global.set("clearInterval", clear_timer);
}

EvalResult<> fire_due_timers(EngineState& state, uint64_t advance_ms) {
    return state.check(
        state.timers.advance(advance_ms, [&](const js::Value& callback) { return run_callback(state, callback); }));
}

} // namespace mavo::engine
