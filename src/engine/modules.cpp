#include "engine/modules.h"

#include "engine/exception_text.h"
#include "engine/script_source.h"
#include "js/function.h"
#include "js/memory_charge.h"
#include "js/module.h"

namespace mavo::engine {

namespace {

/// Measured: resolving a specifier, fetching what it names and quoting both in an error make the process hold up to
/// twelve times the specifier's length, outside the script heap, while they are done. A page chooses that length, and
/// the copies are charged to it first.
constexpr size_t RESOLVE_COPIES = 12;

js::Result<js::MemoryCharge> room_to_resolve(js::Runtime& runtime, std::string_view specifier) {
    return js::MemoryCharge::of(runtime, RESOLVE_COPIES * specifier.size());
}

Result<std::string> fetch_module_source(EngineState& state, const std::string& url) {
    if (const auto cached = state.module_sources.find(url); cached != state.module_sources.end())
        return cached->second;
    if (!can_fetch_sources(state.fetch_mode)) {
        return fail("mavo: cannot fetch module `{}` — engine has no fetch client (build with JsEngine::new_with_fetch)",
                    url);
    }
    std::string source = TRY(fetch_source(state.request_mode(), url));
    return state.module_sources[url] = std::move(source);
}

js::Result<std::string> resolve_import(EngineState& state, std::string_view specifier, std::string_view referrer) {
    const js::MemoryCharge room = TRY(room_to_resolve(state.runtime, specifier));
    // A classic script's name is no URL.
    const auto url = state.import_map.resolve(specifier, Url::parse(referrer).value_or(state.base_url_or_blank()));
    // A page chooses how long the specifier is, which resolving it and quoting it in the error each go over.
    TRY(state.runtime.poll_interrupt());
    if (!url) {
        return state.runtime.throw_error(
            js::ErrorType::ReferenceError,
            fmt::format("Error resolving module '{}' from '{}': {}", specifier, referrer, url.error().message));
    }
    return url->to_string();
}

js::Result<std::string> load_import(EngineState& state, const std::string& url) {
    const js::MemoryCharge room = TRY(room_to_resolve(state.runtime, url));
    TRY(state.runtime.poll_interrupt());
    auto source = fetch_module_source(state, url);
    if (!source)
        return state.runtime.throw_error(js::ErrorType::ReferenceError, fmt::format("Error loading module '{}'", url));
    return std::move(*source);
}

/// A promise rejected with the page's own `TypeError`.
template <class... Args>
js::Result<js::Value> reject(js::Runtime& runtime, fmt::format_string<Args...> text, Args&&... args) {
    const js::Value constructor = TRY(runtime.global().get("TypeError"));
    return runtime.rejected_promise(TRY(constructor.construct(fmt::format(text, std::forward<Args>(args)...))));
}

js::Result<js::Value> import_module(EngineState& state, const std::string& specifier) {
    js::Runtime& runtime = state.runtime;
    const js::MemoryCharge room = TRY(room_to_resolve(runtime, specifier));
    const auto url = state.import_map.resolve(specifier, state.base_url_or_blank());
    // A page chooses how long the specifier is, which resolving it, fetching it and quoting it in a rejection each go
    // over.
    TRY(runtime.poll_interrupt());
    const auto source = url ? fetch_module_source(state, url->to_string()) : std::unexpected(url.error());
    TRY(runtime.poll_interrupt());
    if (!source)
        return reject(runtime, "failed to resolve module '{}': {}", specifier, source.error().message);

    const auto reject_step = [&](std::string_view step) {
        return reject(runtime, "failed to {} module '{}' (resolved to '{}'): {}", step, specifier, url->href(),
                      OPAQUE_EXCEPTION_TEXT);
    };
    const auto module = TRY(runtime.attempt(js::Module::compile(runtime, url->to_string(), *source)));
    if (!module)
        return reject_step("compile");
    const auto evaluation = TRY(runtime.attempt(module->evaluate()));
    if (!evaluation)
        return reject_step("evaluate");
    const auto exports = TRY(runtime.attempt(module->namespace_object()));
    if (!exports)
        return reject(runtime, "failed to get namespace of module '{}': {}", specifier, OPAQUE_EXCEPTION_TEXT);

    const auto give_exports = [](js::Captures captures) { return captures.front(); };
    return evaluation->invoke("then", TRY(js::make_function(runtime, give_exports, {*exports})));
}

js::Result<js::Value> global_import(EngineState& state, js::IfPassed<js::Value> argument) {
    if (!argument)
        return state.runtime.throw_conversion_error("undefined", "import: specifier required");
    const js::Value text = argument->is_string() ? *argument : TRY(state.runtime.global().invoke("String", *argument));
    return import_module(state, TRY(text.as<std::string>()));
}

} // namespace

void install_module_loader(EngineState& state) {
    state.runtime.set_module_loader({
        .resolve = std::bind_front(resolve_import, std::ref(state)),
        .load = std::bind_front(load_import, std::ref(state)),
    });
}

js::Result<> install_dynamic_import(EngineState& state) {
    return state.runtime.global().define("import", global_import, js::WRITABLE | js::CONFIGURABLE);
}

} // namespace mavo::engine
