#include "engine/evaluation.h"

#include "engine/describe_value.h"
#include "engine/exception_text.h"
#include "engine/pump.h"
#include "js/function.h"

#include <memory>

namespace mavo::engine {

namespace {

JsEvalError describe_rejection(EngineState& state, const js::Value& reason) {
    return JsEvalError::thrown_value(describe_js_value(state, reason).value_or(Json()));
}

js::Result<JsEvalError> take_script_failure(EngineState& state) {
    const js::Value thrown = TRY(state.runtime.catch_exception());
    if (!thrown.is_error())
        return describe_rejection(state, thrown);
    std::string message = TRY(read_text(thrown, "message")).value_or("");
    auto stack = TRY(read_text(thrown, "stack"));
    return JsEvalError::exception(std::move(message), std::move(stack));
}

EvalResult<Json> await(EngineState& state, const js::Value& promise) {
    // Shared, because the promise may settle long after this call has returned.
    const auto outcome = std::make_shared<EvalResult<Json>>();
    const auto resolve = [outcome](EngineState& caller, const std::optional<js::Value>& value) {
        *outcome = describe_js_value(caller, value.value_or(caller.runtime.null()));
    };
    const auto reject = [outcome](EngineState& caller, const std::optional<js::Value>& reason) {
        *outcome = std::unexpected(describe_rejection(caller, reason.value_or(caller.runtime.null())));
    };
    const js::Value on_fulfilled = TRY(state.check(js::make_function(state.runtime, resolve)));
    const js::Value on_rejected = TRY(state.check(js::make_function(state.runtime, reject)));
    TRY(state.check(promise.on_settled(on_fulfilled, on_rejected), "await the value: "));
    TRY(pump_pending_requests(state));
    return std::move(*outcome);
}

} // namespace

EvalResult<Json> eval_and_deep_resolve(EngineState& state, const std::string& source) {
    return deep_resolve(state, state.runtime.evaluate(source, js::Strictness::Sloppy));
}

EvalResult<Json> deep_resolve(EngineState& state, const js::Result<js::Value>& value) {
    if (!value)
        return std::unexpected(TRY(state.check(take_script_failure(state))));

    const js::Value settled = TRY(state.check(state.deep_resolver->call(*value), "call __mavoDeepResolve: "));
    // A value that held no promise is settled already.
    if (!settled.is_promise())
        return describe_js_value(state, settled);
    return await(state, settled);
}

} // namespace mavo::engine
