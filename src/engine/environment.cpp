#include "engine/environment.h"

#include "engine/console_object.h"
#include "engine/modules.h"
#include "engine/timers.h"
#include "web/api/atob.h"
#include "web/api/browser_apis.h"
#include "web/api/cookie_bridge.h"
#include "web/api/form_submission.h"
#include "web/api/install.h"
#include "web/api/location.h"
#include "web/api/requests.h"
#include "web/dom/install.h"
#include "web/events/install.h"

namespace mavo::engine {

namespace {

constexpr size_t MAX_STRINGIFY_BYTES = 16 << 20;
constexpr uint32_t INTERRUPT_POLL_GRANULARITY = 1024;

js::Result<> install_determinism_sources(EngineState& state) {
    js::Runtime& runtime = state.runtime;
    TRY(runtime.set_clock([&state] { return static_cast<int64_t>(state.timers.now_ms()); }));
    runtime.set_random_source([&state] { return state.random.next(); });
    runtime.set_max_stringify_bytes(MAX_STRINGIFY_BYTES);
    runtime.set_interrupt_poll_granularity(INTERRUPT_POLL_GRANULARITY);
    return runtime.set_time_zone("UTC");
}

/// One step of the construction of the environment, and the text that starts the message of its failure.
struct Installer {
    std::string_view prefix;
    js::Result<> (*install)(EngineState& state);
};

js::Result<> install_crypto(EngineState& state) {
    TRY(state.run_support_script("api/crypto.js"));
    return {};
}

js::Result<> install_deep_resolve(EngineState& state) {
    const auto is_promise = [](const js::Value& value) { return value.is_promise(); };
    const auto on_settled = [](const js::Value& promise, const js::Value& on_fulfilled, const js::Value& on_rejected) {
        return promise.on_settled(on_fulfilled, on_rejected);
    };
    const js::Value natives = TRY(state.runtime.new_record("isPromise", is_promise, "onSettled", on_settled));
    state.deep_resolver = TRY(state.run_engine_script("deep_resolve.js", natives));
    return state.runtime.global().define("__mavoDeepResolve", *state.deep_resolver, js::LOCKED);
}

js::Result<> install_history(EngineState& state) {
    TRY(web::install_location_natives(state));
    TRY(state.run_support_script("api/history.js"));
    return {};
}

/// The session's scripts put nothing on the global object.
js::Result<> install_session_scripts(EngineState& state) {
    const js::Value collect = TRY(state.run_support_script("api/form_snapshot.js"));
    state.session_scripts.emplace(TRY(state.run_engine_script("session/click.js")),
                                  TRY(state.run_engine_script("session/type.js")),
                                  TRY(state.run_engine_script("session/fill_form.js")),
                                  TRY(state.run_engine_script("session/submit_form.js", collect)));
    return {};
}

// In this order, which is behaviour: a later step may define a name only where an earlier one has not, or build on
// what an earlier one made (the UI events extend `Event`). All of it runs before any script of a page or a caller, so
// that what each step takes from the built-ins is theirs as the engine made them, and none runs code that a script
// could have replaced.
constexpr Installer INSTALLERS[] = {
    {"", install_console},
    {"register DOM classes: ", [](EngineState& state) { return web::dom::install_dom_classes(state); }},
    {"eval custom-elements bootstrap: ", [](EngineState& state) { return web::dom::install_node_classes(state); }},
    {"install style proxy: ", [](EngineState& state) { return web::dom::install_style_proxy(state); }},
    {"install events: ", [](EngineState& state) { return web::install_events(state); }},
    {"install event constructors: ", [](EngineState& state) { return web::install_ui_events(state); }},
    {"install timers: ", install_timers},
    {"install determinism sources: ", install_determinism_sources},
    {"install crypto shim: ", install_crypto},
    {"install location: ", [](EngineState& state) { return web::install_location(state, std::nullopt); }},
    {"install cookie bridge: ", [](EngineState& state) { return web::install_cookie_bridge(state); }},
    {"install history: ", install_history},
    {"install browser apis (navigator): ", [](EngineState& state) { return web::install_navigator(state); }},
    {"install browser apis (performance): ", [](EngineState& state) { return web::install_performance(state); }},
    {"install browser apis (base64): ", [](EngineState& state) { return web::install_atob_and_btoa(state); }},
    {"install browser apis (JS): ", [](EngineState& state) { return web::install_browser_api_script(state); }},
    {"install IntersectionObserver: ", [](EngineState& state) { return web::install_intersection_observer(state); }},
    {"install URL: ", [](EngineState& state) { return web::install_url_classes(state); }},
    {"install web_apis: ", [](EngineState& state) { return web::install_blob_file_headers_formdata(state); }},
    // Without a fetch mode there is no `fetch` and no `XMLHttpRequest`.
    {"install fetch: ",
     [](EngineState& state) { return state.fetch_mode ? web::install_fetch(state) : js::Result<>(); }},
    {"install xhr: ", [](EngineState& state) { return state.fetch_mode ? web::install_xhr(state) : js::Result<>(); }},
    {"install xhr proto accessors: ",
     [](EngineState& state) {
         return state.fetch_mode ? web::install_xhr_prototype_accessors(state) : js::Result<>();
     }},
    {"install __mavoFormSubmitNow: ",
     [](EngineState& state) {
         return state.fetch_mode && state.fetch_mode->client ? web::install_form_submit(state) : js::Result<>();
     }},
    {"install __mavoDeepResolve: ", install_deep_resolve},
    {"install session scripts: ", install_session_scripts},
    {"install dynamic import shim: ", install_dynamic_import},
};

} // namespace

EvalResult<> install_environment(EngineState& state) {
    // The hooks of the runtime, and what no page may have, come before any installer.
    install_module_loader(state);
    TRY(state.check(state.run_engine_script("disable_dangerous_globals.js"), "disable dangerous globals: "));
    for (const Installer& installer : INSTALLERS)
        TRY(state.check(installer.install(state), installer.prefix));
    return {};
}

EvalResult<> set_base_url(EngineState& state, const Url& url) {
    state.base_url = url;
    state.history_url = url;
    // Neither may stop the load: a page that broke its history gets a fresh `location` all the same.
    js::Runtime& runtime = state.runtime;
    TRY(state.check(runtime.attempt(web::install_location(state, url))));
    const auto reset_history = [&]() -> js::Result<> {
        const js::Value global = runtime.global();
        if (!TRY(global.get("__mavoHistory")).is_object())
            return {};
        const js::Value reset = TRY(global.get("__mavoResetHistory"));
        if (reset.is_function())
            TRY(reset.call(url.to_string()));
        return {};
    };
    TRY(state.check(runtime.attempt(reset_history())));
    return {};
}

EvalResult<> install_document(EngineState& state) {
    TRY(state.check(web::dom::install_document(state), "install document global: "));
    TRY(state.check(web::dom::install_on_handlers(state), "install on* event-handler IDL properties: "));
    return state.check(web::dom::install_mutation_observer(state), "eval mutation-observer bootstrap: ");
}

} // namespace mavo::engine
