/*
 * Holds what one script realm gathers while it runs, namely console messages and script failures,
 * and charges their memory to accounts tied to the runtime. Recording charges an account before
 * storing, and taking a list empties both the list and its account, so the two have to change
 * together. The rest runs the engine's bundled scripts and turns a pending script exception into
 * an engine error.
 */
#include "engine/engine_state.h"

#include "engine/exception_text.h"
#include "engine/js_engine.h"
#include "js/embedded_script.h"

namespace mavo::engine {

// Without `extern`, a const at namespace scope would be local to this file.
extern const js::ScriptBundle ENGINE_SCRIPTS;

// The Realm base is built first, so its `runtime` is ready when the accounts and the timers take
// it.
EngineState::EngineState(js::Runtime& script_runtime, EngineOptions options)
    : Realm(script_runtime, std::move(options.fetch_mode), std::move(options.cookie_jar)), console_memory(runtime),
      failures_memory(runtime), timers(runtime), random(options.seed) {}

js::Result<js::Value> EngineState::run_engine_script(std::string_view name) {
    return js::run_script(runtime, ENGINE_SCRIPTS, name);
}

js::Result<js::Value> EngineState::run_engine_script(std::string_view name, const js::Value& natives) {
    return js::run_script(runtime, ENGINE_SCRIPTS, name, natives);
}

// Returned by value, because the blank URL is a temporary. Its text is a valid URL, so the parse
// result can be dereferenced.
Url EngineState::base_url_or_blank() const {
    return base_url ? *base_url : *Url::parse("about:blank");
}

// Leaves console_recorded and console_cut alone: the cap counts all that was logged since the
// console was last emptied, and taking the messages does not reopen a console that is full.
std::vector<web::ConsoleMessage> EngineState::take_console() {
    console_memory.shrink(console_memory.bytes());
    return std::exchange(console, {});
}

// Also resets the count and the cut, which gives a new page the whole allowance again.
void EngineState::empty_console() {
    take_console();
    console_recorded = 0;
    console_cut = false;
}

// Logs text from the engine itself under the same cap as the page's console calls, and charges it
// as they would charge one string argument.
js::Result<> EngineState::log(web::ConsoleLevel level, std::string text) {
    if (console_cut)
        return {};
    const size_t bytes = 2 * sizeof(web::ConsoleMessage) + sizeof(Json) + sizeof(std::string) + text.size();
    if (console_recorded + bytes > web::CONSOLE_CAP) {
        console_cut = true;
        return {};
    }
    TRY(console_memory.grow(bytes));
    console_recorded += bytes;
    console.push_back({.level = level});
    console.back().args.emplace_back(std::move(text));
    return {};
}

js::Result<> EngineState::record_failure(ScriptFailure failure) {
    // The list doubles as it grows, and its new buffer is made beside the old, as one block.
    if (const size_t capacity = script_failures.capacity(); script_failures.size() == capacity) {
        // Capacity goes 0, 4, 8, 16. Growing from 4 to 8 charges 8 entries before reserving and
        // gives back 4 afterwards, so the account covers 12 while both buffers exist.
        const size_t grown = std::max<size_t>(4, 2 * capacity);
        TRY(failures_memory.grow_block(grown * sizeof failure));
        script_failures.reserve(grown);
        failures_memory.shrink(capacity * sizeof failure);
    }
    // Charges the texts that the entry holds. Its slot was paid for with the buffer, and there is
    // room for it, so the push below does not reallocate.
    TRY(failures_memory.grow(failure.message.size() + (failure.url ? failure.url->size() : 0)));
    script_failures.push_back(std::move(failure));
    return {};
}

std::vector<ScriptFailure> EngineState::take_script_failures() {
    // Measured while they are still charged, they are weighed all along: from then on, as what the process holds.
    if (failures_memory.bytes() > MemoryAccount::UNWEIGHED_BUFFER)
        MemoryAccount::process().measure();
    // The exchange leaves a list with no capacity, which matches an account at zero; the next
    // failure starts again from 4.
    failures_memory.shrink(failures_memory.bytes());
    return std::exchange(script_failures, {});
}

// An exception that is missing, or whose message cannot be read without throwing again, is
// reported as an interruption, after clearing what is still pending. One that is readable but has
// no message text gets the fixed opaque text after the prefix.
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
