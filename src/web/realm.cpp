/*
 * Sets up the state that one engine's natives share and registers it as the host of the runtime,
 * where `Realm::of` finds it. Support scripts run from one bundle, and page requests take their
 * client from `request_mode`, which fits its time-out to the deadline.
 */
#include "web/realm.h"

#include "js/embedded_script.h"
#include "js/function.h"
#include "web/api/requests.h"
#include "web/dom/tree.h"

namespace mavo::web {

extern const js::ScriptBundle SUPPORT_SCRIPTS;

Realm::Realm(js::Runtime& script_runtime, std::optional<FetchMode> mode, std::shared_ptr<net::CookieJar> jar)
    : runtime(script_runtime), fetch_mode(std::move(mode)),
      cookie_jar(jar ? std::move(jar) : std::make_shared<net::CookieJar>()),
      requests(std::make_unique<RequestQueues>()) {
    runtime.set_host(*this);
}

Realm::~Realm() = default;

FetchMode Realm::request_mode() const {
    // `fetch_mode` must hold a value here. The deadline is applied to a copy, anew at each call; a
    // replay has no client and passes through unchanged.
    FetchMode mode = *fetch_mode;
    if (deadline && mode.client) {
        net::HttpOptions options = mode.client->options();
        options.timeout = deadline->bound(options.timeout);
        mode.client = mode.client->with_options(std::move(options));
    }
    return mode;
}

js::Result<js::Value> Realm::run_support_script(std::string_view name) {
    return js::run_script(runtime, SUPPORT_SCRIPTS, name);
}

js::Result<js::Value> Realm::run_support_script(std::string_view name, const js::Value& natives) {
    return js::run_script(runtime, SUPPORT_SCRIPTS, name, natives);
}

js::Result<js::Value> Realm::define_lazy(js::Runtime& runtime, const js::Value& object, const js::Value& names,
                                         const js::Value& make) {
    return runtime.define_lazy_where_missing(object, names, make);
}

js::Result<> Realm::define_global_from_script(std::string_view name, std::string_view script) {
    const js::Value global = runtime.global();
    // A global of that name that is not a function is replaced. If either look-up fails, its error
    // is returned before the script runs.
    if (TRY(global.has(name)) && TRY(global.get(name)).is_function())
        return {};
    return global.set(name, TRY(run_support_script(script)));
}

} // namespace mavo::web
