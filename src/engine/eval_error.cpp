#include "engine/eval_error.h"

namespace mavo::engine {

JsEvalError JsEvalError::exception(std::string message, std::optional<std::string> stack) {
    return {Kind::Exception, "javascript exception: " + message, std::move(message), std::move(stack)};
}

JsEvalError JsEvalError::thrown_value(Json value) {
    std::string text = to_compact_json(value);
    return {Kind::ThrownValue, "script threw non-error value: " + text, std::move(text), std::nullopt,
            std::move(value)};
}

JsEvalError JsEvalError::engine(std::string message) {
    return {Kind::Engine, "engine error: " + message, std::move(message)};
}

JsEvalError JsEvalError::interrupted() {
    JsEvalError error = engine("interrupted");
    error.kind = Kind::Interrupted;
    return error;
}

} // namespace mavo::engine
