#include "web/api/browser_apis.h"

#include "js/function.h"
#include "web/events/dispatch.h"

namespace mavo::web {

namespace {

constexpr std::string_view USER_AGENT = "Mozilla/5.0 (compatible; mavo/0.0.1)";

constexpr std::string_view PERFORMANCE = "globalThis.performance = {now: () => Date.now(), timeOrigin: 0};";

// The completions of DOM prototypes, which add a member only where the prototype has no own one.

/// `ensureAccessor`: the accessor, configurable, where the prototype has no own getter or value of that name. A
/// prototype that refuses it keeps what it has.
js::Result<> ensure_accessor(js::Runtime& runtime, const js::Value& prototype, const js::Value& name,
                             const js::Value& get, const js::Value& set) {
    if (!prototype.is_object())
        return {};
    const auto own = TRY(prototype.own_property(name));
    if (own && (own->getter.is_function() || !own->value.is_undefined()))
        return {};
    TRY(runtime.attempt(prototype.define_accessor(name, get, set, js::CONFIGURABLE)));
    return {};
}

/// `ensureMethod`: the method, writable and configurable, where the prototype has no own function of that name.
js::Result<> ensure_method(const js::Value& prototype, const js::Value& name, const js::Value& method) {
    if (!prototype.is_object())
        return {};
    if (const auto own = TRY(prototype.own_property(name)); own && own->value.is_function())
        return {};
    return prototype.define(name, method, js::WRITABLE | js::CONFIGURABLE);
}

} // namespace

js::Result<> install_navigator(Realm& realm) {
    js::Runtime& runtime = realm.runtime;
    const js::Value languages = TRY(runtime.new_array());
    TRY(languages.push("en-US"));
    const js::Value navigator = TRY(runtime.new_record(
        "userAgent", USER_AGENT, "language", "en-US", "languages", languages, "onLine", true, "cookieEnabled", true,
        "webdriver", false, "platform", "Linux x86_64", "appVersion", "5.0 (X11; Linux x86_64)"));
    return runtime.global().set("navigator", navigator);
}

js::Result<> install_performance(Realm& realm) {
    TRY(realm.runtime.evaluate(std::string(PERFORMANCE), js::Strictness::Strict));
    return {};
}

js::Result<> install_browser_api_script(Realm& realm) {
    js::Runtime& runtime = realm.runtime;
    // The network pump waits for a message posted to a port until its timer has delivered it.
    const js::Value natives = TRY(runtime.new_record(
        "postedMessage", [](Realm& state) { ++state.undelivered_messages; }, "deliveredMessage",
        [](Realm& state) { state.undelivered_messages -= state.undelivered_messages > 0 ? 1 : 0; }, "defineLazy",
        Realm::define_lazy, "ensureAccessor", ensure_accessor, "ensureMethod", ensure_method, "makeFallbackClasses",
        [](Realm& state, const js::Value& helpers) {
            return state.run_support_script("api/fallback_classes.js", helpers);
        },
        "dispatchInSteps", dispatch_in_steps));
    TRY(realm.run_support_script("api/browser_apis.js", natives));
    return {};
}

js::Result<> install_intersection_observer(Realm& realm) {
    TRY(realm.run_support_script("api/intersection_observer.js"));
    return {};
}

} // namespace mavo::web
