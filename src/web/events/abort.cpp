/*
 * Lets scripts abort through a controller and observe it on a signal. The aborted flag lives in
 * native state shared by both, while the reason and the controller's signal are kept as properties
 * on the script objects. Aborting obtains the signal, marks it, then dispatches the event.
 */
#include "web/events/abort.h"

#include "web/events/dom_exception.h"
#include "web/events/event.h"
#include "web/events/event_target.h"

namespace mavo::web {

namespace {

constexpr std::string_view REASON_PROPERTY = "__reason";
constexpr std::string_view SIGNAL_PROPERTY = "__signal";

using Reason = js::IfPassed<js::Value>;

js::Result<js::Value> new_abort_error(js::Runtime& runtime) {
    return new_dom_exception_object(runtime, "signal is aborted without reason", "AbortError");
}

// The flag is set before the reason is stored, so a failing store still leaves the signal aborted.
// A missing or undefined reason becomes a new AbortError.
js::Result<> mark_aborted(AbortSignal& signal, const js::Value& object, const Reason& reason) {
    signal.state->aborted = true;
    if (reason && !reason->is_undefined())
        return object.set(REASON_PROPERTY, *reason);
    return object.set(REASON_PROPERTY, new_abort_error(object.runtime()));
}

js::Result<js::Value> reason_of(const AbortSignal& signal, const js::This& self) {
    if (!signal.state->aborted)
        return self.runtime().undefined();
    js::Value reason = TRY(self.get(REASON_PROPERTY));
    // An aborted signal can lack a reason: one made by `signal_of` after the abort shares the flag
    // but not the property.
    return reason.is_nullish() ? new_abort_error(self.runtime()) : reason;
}

js::Result<> throw_if_aborted(const AbortSignal& signal, const js::This& self) {
    if (!signal.state->aborted)
        return {};
    return self.runtime().throw_value(TRY(reason_of(signal, self)));
}

js::Result<js::Value> new_aborted_signal(js::Runtime& runtime, const Reason& reason) {
    js::Value object = TRY(runtime.make(AbortSignal{}));
    TRY(mark_aborted(*object.native<AbortSignal>(), object, reason));
    return object;
}

// The signal is made on first request and stored on the controller, so later reads give the same
// object while that property stands.
js::Result<js::Value> signal_of(const AbortController& controller, const js::This& self) {
    js::Value object = TRY(self.get(SIGNAL_PROPERTY));
    if (object.is_nullish()) {
        object = TRY(self.runtime().make(AbortSignal{controller.state}));
        TRY(self.set(SIGNAL_PROPERTY, object));
    }
    return object;
}

js::Result<> abort_signal_of(const AbortController& controller, const js::This& self, const Reason& reason) {
    js::Runtime& runtime = self.runtime();
    const js::Value object = TRY(signal_of(controller, self));
    auto* signal = object.native<AbortSignal>();
    // Scripts can reach the property, so what it holds may not be a signal.
    if (!signal) {
        return runtime.throw_conversion_error("signal", AbortSignal::CLASS_NAME,
                                              object.is_object() ? "wrong class" : "not an object");
    }
    // A repeated abort keeps the first reason and fires no second event.
    if (signal->state->aborted)
        return {};

    // Marking comes before the dispatch so that listeners see the flag and reason, and a listener
    // that aborts again returns early above.
    TRY(mark_aborted(*signal, object, reason));
    TRY(dispatch_on_listeners(object, TRY(new_event_object(runtime, "abort"))));
    return {};
}

} // namespace

void AbortSignal::describe(js::Class<AbortSignal>& c) {
    c.constructor([] { return AbortSignal{}; });
    c.method("throwIfAborted", throw_if_aborted);
    describe_event_target(c);
    c.getter("aborted", [](const AbortSignal& signal) { return signal.state->aborted; });
    c.getter("reason", reason_of);
    c.static_method("abort", new_aborted_signal);
    // No request reads a signal, so there is nothing for a timer to cut short.
    c.static_method("timeout", [](double /*milliseconds*/) { return AbortSignal{}; });
}

void AbortController::describe(js::Class<AbortController>& c) {
    c.constructor([] { return AbortController{}; });
    c.method("abort", abort_signal_of);
    c.getter("signal", signal_of);
}

} // namespace mavo::web
