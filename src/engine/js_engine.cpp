#include "engine/js_engine.h"

#include "engine/environment.h"
#include "engine/evaluation.h"
#include "engine/exception_text.h"
#include "engine/pump.h"
#include "engine/script_runner.h"
#include "engine/timers.h"
#include "html/parser.h"
#include "html/serializer.h"

namespace mavo::engine {

struct JsEngine::Parts {
    Parts(std::unique_ptr<js::Runtime> created, EngineOptions options)
        : runtime(std::move(created)), state(*runtime, std::move(options)) {}

    /// Runs page code. Once the interrupt has been raised, nothing that follows counts as a result: some built-in or
    /// promise may have swallowed it, and left the page half run.
    template <class Work>
    std::invoke_result_t<Work> run(Work work) {
        if (!runtime->interrupted()) {
            auto result = work();
            if (!runtime->interrupted())
                return result;
        }
        return std::unexpected(JsEvalError::interrupted());
    }

    EvalResult<ScriptRunReport> load(std::string_view html, const Url& page_url, FetchPolicy policy,
                                     std::span<const std::string> inject_scripts);

    // The runtime comes first, so that it outlives every value that the state holds.
    std::unique_ptr<js::Runtime> runtime;
    EngineState state;

    /// The last page that loaded. After a failed navigation, the realm's is another.
    std::shared_ptr<html::Document> document;
    std::optional<Url> url;
    ScriptRunReport script_report;
};

namespace {

EvalResult<> run_injected_script(EngineState& state, const std::string& source, size_t number) {
    if (state.runtime.evaluate(source, js::Strictness::Sloppy))
        return {};
    const js::Value thrown = TRY(state.check(state.runtime.catch_exception()));
    if (!thrown.is_error())
        return fail_engine("--inject-script #{} threw a non-Error value", number);
    const std::string message = TRY(state.check(read_text(thrown, "message"))).value_or("");
    return fail_engine("--inject-script #{} threw: {}", number, message.empty() ? "<unknown exception>" : message);
}

} // namespace

EvalResult<ScriptRunReport> JsEngine::Parts::load(std::string_view html, const Url& page_url, FetchPolicy policy,
                                                  std::span<const std::string> inject_scripts) {
    TRY(set_base_url(state, page_url));
    state.document = std::make_shared<html::Document>(html::parse_document(html));
    state.take_console();
    state.script_failures.clear();
    TRY(install_document(state));

    for (size_t index = 0; index < inject_scripts.size(); ++index)
        TRY(run_injected_script(state, inject_scripts[index], index + 1));
    const ScriptRunReport report = TRY(run_page_scripts(state, policy));

    document = state.document;
    url = state.base_url;
    return report;
}

JsEngine::JsEngine(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
JsEngine::JsEngine(JsEngine&&) noexcept = default;
JsEngine& JsEngine::operator=(JsEngine&&) noexcept = default;
JsEngine::~JsEngine() = default;

EvalResult<JsEngine> JsEngine::create(EngineOptions options) {
    auto runtime = js::Runtime::create();
    if (!runtime)
        return fail_engine("{}", runtime.error().message);
    auto parts = std::make_unique<Parts>(std::move(*runtime), std::move(options));
    TRY(install_environment(parts->state));
    return JsEngine(std::move(parts));
}

EvalResult<JsEngine> JsEngine::new_with_fetch(std::string_view html, const Url& url, uint64_t seed,
                                              const net::FetchEngine& fetcher) {
    JsEngine engine = TRY(create({.seed = seed, .fetch_mode = FetchMode::of(fetcher)}));
    TRY(engine.load_document(html, url, FetchPolicy::Skip));
    return engine;
}

void JsEngine::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    parts_->runtime->set_interrupt_handler(
        [deadline] { return deadline && std::chrono::steady_clock::now() >= *deadline; });
}

EvalResult<ScriptRunReport> JsEngine::load_document(std::string_view html, const Url& url, FetchPolicy policy,
                                                    std::span<const std::string> inject_scripts) {
    parts_->script_report = TRY(parts_->run([&] { return parts_->load(html, url, policy, inject_scripts); }));
    return parts_->script_report;
}

EvalResult<ScriptRunReport> JsEngine::navigate(std::string_view html, const Url& url) {
    return parts_->run([&] { return parts_->load(html, url, FetchPolicy::Skip, {}); });
}

const Url& JsEngine::url() const {
    return *parts_->url;
}

const html::Document& JsEngine::document() const {
    return *parts_->document;
}

std::string JsEngine::document_html() const {
    return html::outer_html(document());
}

const ScriptRunReport& JsEngine::script_report() const {
    return parts_->script_report;
}

const std::optional<FetchMode>& JsEngine::fetch_mode() const {
    return parts_->state.fetch_mode;
}

EvalResult<EvalOutcome> JsEngine::eval(std::string_view source) {
    parts_->state.take_console();
    Json value = TRY(eval_keeping_console(source));
    return EvalOutcome{std::move(value), parts_->state.console};
}

EvalResult<Json> JsEngine::eval_keeping_console(std::string_view source) {
    Json value = TRY(parts_->run([&] { return eval_and_deep_resolve(parts_->state, std::string(source)); }));
    TRY(pump_pending_requests());
    return value;
}

EvalResult<uint64_t> JsEngine::pump_pending_requests() {
    return parts_->run([&] { return engine::pump_pending_requests(parts_->state); });
}

EvalResult<> JsEngine::fire_due_timers(uint64_t advance_ms) {
    return parts_->run([&] { return engine::fire_due_timers(parts_->state, advance_ms); });
}

uint64_t JsEngine::virtual_now_ms() const {
    return parts_->state.timers.now_ms();
}

size_t JsEngine::pending_timer_count() const {
    return parts_->state.timers.pending_count();
}

std::vector<ConsoleMessage> JsEngine::console_messages() {
    return parts_->state.take_console();
}

std::vector<ScriptFailure> JsEngine::script_failures() {
    return std::exchange(parts_->state.script_failures, {});
}

EngineState& JsEngine::state() {
    return parts_->state;
}

} // namespace mavo::engine
