/*
 * Creates a page engine and forwards calls to its insides, reached through `own`, which asserts
 * the creating thread. Evaluation, pumping and timers go through `run`, which gives an interrupted
 * error instead of a result once page code has been stopped. An evaluation does its work first and
 * pumps afterwards.
 */
#include "engine/js_engine.h"

#include "engine/environment.h"
#include "engine/evaluation.h"
#include "engine/js_engine_impl.h"
#include "engine/pump.h"
#include "engine/timers.h"

namespace mavo::engine {

JsEngine::JsEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JsEngine::JsEngine(JsEngine&&) noexcept = default;

// An engine is freed on its own thread too, whether it ends or is replaced.
JsEngine& JsEngine::operator=(JsEngine&& other) noexcept {
    // A moved-from engine has a null `impl_`, which `own` would dereference; the call serves only
    // its thread assertion.
    if (impl_)
        own();
    impl_ = std::move(other.impl_);
    return *this;
}

JsEngine::~JsEngine() {
    if (impl_)
        own();
}

EvalResult<JsEngine> JsEngine::create(EngineOptions options) {
    js::Limits limits;
    limits.memory = options.memory_limit.value_or(limits.memory);
    auto runtime = js::Runtime::create(limits);
    if (!runtime)
        return fail_engine("{}", runtime.error().message);
    // This moves the options away, so the memory limit is read before it.
    auto impl = std::make_unique<Impl>(std::move(*runtime), std::move(options));
    TRY(install_environment(impl->state));
    return JsEngine(std::move(impl));
}

void JsEngine::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline,
                            std::chrono::milliseconds grace) {
    // With a deadline in 1000 ms and a grace of 200 ms, page code is stopped at 1200, while the
    // state keeps 1000, which the pump checks before each request.
    const auto stop = deadline ? std::optional(Deadline::later(*deadline, grace)) : std::nullopt;
    own().runtime->set_interrupt_handler([stop] { return stop && std::chrono::steady_clock::now() >= *stop; }, stop);
    own().state.deadline = deadline ? std::optional(Deadline{.at = *deadline}) : std::nullopt;
    note_page_deadline(stop);
}

void JsEngine::set_interrupt_handler(std::function<bool()> should_stop) {
    own().runtime->set_interrupt_handler(std::move(should_stop));
    // A deadline left from `set_deadline` would go on timing out requests under the new handler.
    own().state.deadline.reset();
    note_page_deadline(std::nullopt);
}

bool JsEngine::interrupted() const {
    return own().runtime->interrupted();
}

const ScriptRunReport& JsEngine::script_report() const {
    return own().script_report;
}

const std::optional<FetchMode>& JsEngine::fetch_mode() const {
    return own().state.fetch_mode;
}

EvalResult<EvalOutcome> JsEngine::eval(std::string_view source) {
    return eval_with([&] { return eval_and_deep_resolve(own().state, std::string(source)); });
}

EvalResult<Json> JsEngine::eval_keeping_console(std::string_view source) {
    return eval_with_keeping_console([&] { return eval_and_deep_resolve(own().state, std::string(source)); });
}

EvalResult<EvalOutcome> JsEngine::eval_with(const PageWork& work) {
    // Emptied before the work, not after, so a failed evaluation leaves its messages to be taken.
    own().state.empty_console();
    Json value = TRY(eval_with_keeping_console(work));
    return EvalOutcome{std::move(value), own().state.console};
}

EvalResult<Json> JsEngine::eval_with_keeping_console(const PageWork& work) {
    Json value = TRY(own().run(work));
    // The pump is a `run` of its own: if it fails, its error replaces the value already obtained.
    TRY(pump_pending_requests());
    return value;
}

EvalResult<uint64_t> JsEngine::pump_pending_requests() {
    // Unqualified, the name would find this member, which takes no state, and not the free
    // function.
    return own().run([&] { return engine::pump_pending_requests(own().state); });
}

EvalResult<> JsEngine::fire_due_timers(uint64_t advance_ms) {
    return own().run([&] { return engine::fire_due_timers(own().state, advance_ms); });
}

uint64_t JsEngine::virtual_now_ms() const {
    return own().state.timers.now_ms();
}

size_t JsEngine::pending_timer_count() const {
    return own().state.timers.pending_count();
}

std::vector<ConsoleMessage> JsEngine::console_messages() {
    return own().state.take_console();
}

size_t JsEngine::memory_in_use() const {
    return own().runtime->memory_in_use();
}

bool JsEngine::console_cut() const {
    return own().state.console_cut;
}

std::vector<ScriptFailure> JsEngine::script_failures() {
    return own().state.take_script_failures();
}

EngineState& JsEngine::state() {
    return own().state;
}

} // namespace mavo::engine
