#pragma once

#include "base/json.h"

#include <optional>
#include <string>

namespace mavo::engine {

/// The failure of anything that an engine does.
struct JsEvalError {
    enum class Kind {
        /// An Error object was thrown.
        Exception,
        /// Another value was thrown, or a promise was rejected.
        ThrownValue,
        Engine,
        /// The engine's deadline has passed.
        Interrupted,
    };

    static JsEvalError exception(std::string message, std::optional<std::string> stack);
    static JsEvalError thrown_value(Json value);
    static JsEvalError engine(std::string message);
    static JsEvalError interrupted();

    Kind kind = Kind::Engine;
    /// What users see: "javascript exception: ", "script threw non-error value: " or "engine error: ", and `detail`.
    std::string message;
    /// The Error's own message, the thrown value as JSON text, or what went wrong in the engine.
    std::string detail;
    /// Only for `Exception`.
    std::optional<std::string> stack;
    /// Only for `ThrownValue`.
    Json value;
};

template <class T = void>
using EvalResult = Result<T, JsEvalError>;

template <class... Args>
[[nodiscard]] std::unexpected<JsEvalError> fail_engine(fmt::format_string<Args...> text, Args&&... args) {
    return std::unexpected(JsEvalError::engine(fmt::format(text, std::forward<Args>(args)...)));
}

} // namespace mavo::engine
