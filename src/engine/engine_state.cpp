#include "engine/engine_state.h"

#include "engine/exception_text.h"
#include "engine/js_engine.h"
#include "js/embedded_script.h"

namespace mavo::engine {

extern const js::ScriptBundle ENGINE_SCRIPTS;

EngineState::EngineState(js::Runtime& script_runtime, EngineOptions options)
    : Realm(script_runtime, std::move(options.fetch_mode), std::move(options.cookie_jar)), console_memory(runtime),
      timers(runtime), random(options.seed) {}

js::Result<js::Value> EngineState::run_engine_script(std::string_view name) {
    return js::run_script(runtime, ENGINE_SCRIPTS, name);
}

js::Result<js::Value> EngineState::run_engine_script(std::string_view name, const js::Value& natives) {
    return js::run_script(runtime, ENGINE_SCRIPTS, name, natives);
}

Url EngineState::base_url_or_blank() const {
    return base_url ? *base_url : *Url::parse("about:blank");
}

std::vector<web::ConsoleMessage> EngineState::take_console() {
    console_memory.shrink(console_memory.bytes());
    return std::exchange(console, {});
}

void EngineState::empty_console() {
    take_console();
    console_recorded = 0;
    console_cut = false;
}

std::unexpected<JsEvalError> EngineState::fail_with_exception(std::string_view prefix) {
    const auto exception = runtime.catch_exception();
    const auto message = exception ? read_text(*exception, "message") : std::unexpected(js::Thrown{});
    if (!message) {
        runtime.take_exception();
        return std::unexpected(JsEvalError::interrupted());
    }
    return fail_engine("{}{}", prefix, message->value_or(std::string(OPAQUE_EXCEPTION_TEXT)));
}

} // namespace mavo::engine
