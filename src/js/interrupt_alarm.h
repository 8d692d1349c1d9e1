#pragma once

#include <chrono>

struct JSContext;

namespace mavo::js {

/// Brings deadlines to the engines, from one thread for the process that starts with the first alarm. From `at` on,
/// it asks the next polling point of `context` to call the interrupt handler, however few came before, and asks again
/// now and then, since a polling point that counts at that moment can undo the request, until the alarm is set anew
/// or cancelled. Called on the context's own thread; once either returns, the context is not touched for the old
/// alarm.
void set_interrupt_alarm(JSContext* context, std::chrono::steady_clock::time_point at);
void cancel_interrupt_alarm(JSContext* context);

} // namespace mavo::js
