#include "js/embedded_script.h"

#include "js/runtime.h"

#include <algorithm>

namespace mavo::js {

Result<Value> run_script(Runtime& runtime, ScriptBundle bundle, std::string_view name) {
    return run_script(runtime, bundle, name, runtime.undefined());
}

Result<Value> run_script(Runtime& runtime, ScriptBundle bundle, std::string_view name, const Value& natives) {
    const auto script = std::ranges::find(bundle, name, &EmbeddedScript::name);
    if (script == bundle.end())
        return runtime.throw_error(ErrorType::ReferenceError, fmt::format("no embedded script is named {}", name));

    const auto* bytecode = reinterpret_cast<const uint8_t*>(script->bytecode.data());
    JSContext* context = runtime.context();
    // The bytecode is part of the executable, so the bodies of inner functions can be read at their first call.
    constexpr int FLAGS = JS_READ_OBJ_BYTECODE | JS_READ_OBJ_LAZY;
    Value program = TRY(runtime.adopt(JS_ReadObject(context, bytecode, script->bytecode.size(), FLAGS)));
    const Value body = TRY(runtime.adopt(JS_EvalFunction(context, program.release())));
    return body.call(natives);
}

} // namespace mavo::js
