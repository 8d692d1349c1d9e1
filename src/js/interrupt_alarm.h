#pragma once

#include <chrono>

struct JSContext;

namespace mavo::js {

/// Brings deadlines to the engines, from one thread for the process that starts with the first alarm: at `at`, it asks
/// the next polling point of `context` to call the interrupt handler, however few came before. Setting an alarm
/// replaces the context's last one. Called on the context's own thread; once either returns, the old alarm no longer
/// touches the context.
void set_interrupt_alarm(JSContext* context, std::chrono::steady_clock::time_point at);
void cancel_interrupt_alarm(JSContext* context);

} // namespace mavo::js
