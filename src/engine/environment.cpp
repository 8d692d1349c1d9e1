#include "engine/environment.h"

#include "engine/console_object.h"
#include "engine/modules.h"
#include "engine/timers.h"
#include "web/api/atob.h"
#include "web/dom/install.h"
#include "web/events/install.h"

namespace mavo::engine {

namespace {

constexpr size_t MAX_STRINGIFY_BYTES = 16 << 20;
constexpr uint32_t INTERRUPT_POLL_GRANULARITY = 1024;

js::Result<> install_determinism_sources(EngineState& state) {
    js::Runtime& runtime = state.runtime;
    TRY(runtime.set_clock(
        [&state] { return static_cast<int64_t>(std::min<uint64_t>(state.timers.now_ms(), INT64_MAX)); }));
    runtime.set_random_source([&state] { return state.random.next(); });
    runtime.set_max_stringify_bytes(MAX_STRINGIFY_BYTES);
    runtime.set_interrupt_poll_granularity(INTERRUPT_POLL_GRANULARITY);
    return runtime.set_time_zone("UTC");
}

} // namespace

EvalResult<> install_environment(EngineState& state) {
    install_module_loader(state);
    TRY(state.check(state.run_engine_script("disable_dangerous_globals.js"), "disable dangerous globals: "));
    TRY(state.check(install_console(state)));

    TRY(state.check(web::dom::install_dom_classes(state), "register DOM classes: "));
    TRY(state.check(web::dom::install_node_classes(state), "eval custom-elements bootstrap: "));
    TRY(state.check(web::dom::install_style_proxy(state), "install style proxy: "));

    TRY(state.check(web::install_events(state), "install events: "));
    TRY(state.check(web::install_ui_events(state), "install event constructors: "));

    TRY(state.check(install_timers(state), "install timers: "));
    TRY(state.check(install_determinism_sources(state), "install determinism sources: "));
    TRY(state.check(state.run_support_script("api/crypto.js"), "install crypto shim: "));

    // TODO: "install location: ", "install cookie bridge: ", "install history: ", navigator and performance
    TRY(state.check(web::install_atob_and_btoa(state), "install browser apis (base64): "));
    // TODO: "install browser apis (JS): ", "install IntersectionObserver: "

    // TODO: "install URL: ", "install web_apis: "; with a fetch mode "install fetch: ", "install xhr: "

    // TODO: with a client, "install __mavoFormSubmitNow: "

    TRY(state.check(state.run_engine_script("deep_resolve.js"), "install __mavoDeepResolve: "));
    return state.check(install_dynamic_import(state), "install dynamic import shim: ");
}

EvalResult<> set_base_url(EngineState& state, const Url& url) {
    state.base_url = url;
    state.history_url = url;
    // TODO: rebuild `location` and reset the history, each as TRY(state.check(state.runtime.attempt(...)))
    return {};
}

EvalResult<> install_document(EngineState& state) {
    TRY(state.check(web::dom::install_document(state), "install document global: "));
    TRY(state.check(web::dom::install_on_handlers(state), "install on* event-handler IDL properties: "));
    return state.check(web::dom::install_mutation_observer(state), "eval mutation-observer bootstrap: ");
}

} // namespace mavo::engine
