#include "web/api/location.h"

#include "js/function.h"

namespace mavo::web {

namespace {

/// A query or fragment that is there but empty still shows its sign: `?` alone is not the same URL as none.
std::string with_sign(char sign, std::optional<std::string_view> part) {
    return part ? fmt::format("{}{}", sign, *part) : std::string();
}

/// Only http and https pages have a tuple origin here; every other scheme's is "null".
std::string location_origin(const Url& url, const std::string& host) {
    return url.is_http() && !url.host().empty() ? fmt::format("{}://{}", url.scheme(), host) : "null";
}

/// The nine texts, in the order in which they are written.
std::vector<std::pair<const char*, std::string>> location_texts(const Url& url) {
    const auto port = url.port();
    const std::string port_text = port ? std::to_string(*port) : std::string();
    const std::string host = port ? fmt::format("{}:{}", url.host(), port_text) : std::string(url.host());
    return {
        {"href", url.to_string()},
        {"protocol", fmt::format("{}:", url.scheme())},
        {"host", host},
        {"hostname", std::string(url.host())},
        {"port", port_text},
        {"pathname", std::string(url.path())},
        {"search", with_sign('?', url.query())},
        {"hash", with_sign('#', url.fragment())},
        {"origin", location_origin(url, host)},
    };
}

/// A page chooses the length of a URL it pushes, and each text of it is copied: every step asks the interrupt.
js::Result<> write_texts(js::Runtime& runtime, const js::Value& location, const Url& url) {
    for (auto& [name, text] : location_texts(url)) {
        TRY(runtime.poll_interrupt());
        TRY(location.set(name, std::move(text)));
    }
    return define_location_to_string(location, url.to_string());
}

js::Result<> set_location(Realm& realm, const std::string& text) {
    const auto url = Url::parse(text);
    TRY(realm.runtime.poll_interrupt());
    if (!url)
        return {};
    const js::Value location = TRY(realm.runtime.global().get("location"));
    if (!location.is_object())
        return {};
    TRY(write_texts(realm.runtime, location, *url));
    // Requests and cookies follow the page's path, but never leave the origin that the document came from.
    if (realm.base_url && url->origin() == realm.base_url->origin() && url->origin() != "null")
        realm.history_url = *url;
    return {};
}

js::Result<std::string> resolve_url(js::Runtime& runtime, const std::string& url, const std::string& base) {
    const auto absolute = Url::parse(url);
    TRY(runtime.poll_interrupt());
    if (absolute)
        return absolute->to_string();
    const auto parsed_base = Url::parse(base);
    if (!parsed_base)
        return runtime.throw_type_error("history: cannot resolve url {} (base {} is not parseable)", url, base);
    auto resolved = parsed_base->join(url);
    TRY(runtime.poll_interrupt());
    if (!resolved)
        return runtime.throw_type_error("history: cannot resolve url {} against base {}: {}", url, base,
                                        resolved.error().message);
    return resolved->to_string();
}

// The alias is a script, so that it sees the global as the page does.
constexpr std::string_view WINDOW_ALIAS = "if (globalThis.window === undefined) globalThis.window = globalThis;";

} // namespace

js::Result<> define_location_to_string(const js::Value& location, std::string href) {
    return location.define("toString", [href = std::move(href)] { return href; });
}

js::Result<> define_location_assign(const js::Value& location) {
    return location.define("assign", [](const std::string&) {});
}

js::Result<> define_location_replace(const js::Value& location) {
    return location.define("replace", [](const std::string&) {});
}

js::Result<> define_location_reload(const js::Value& location) {
    return location.define("reload", [] {});
}

js::Result<> install_location(Realm& realm, const std::optional<Url>& url) {
    js::Runtime& runtime = realm.runtime;
    const js::Value location = TRY(runtime.new_object());
    TRY(write_texts(runtime, location, url ? *url : Url::parse("about:blank").value()));
    TRY(define_location_assign(location));
    TRY(define_location_replace(location));
    TRY(define_location_reload(location));
    TRY(runtime.global().set("location", location));
    TRY(runtime.evaluate(std::string(WINDOW_ALIAS), js::Strictness::Strict));
    return {};
}

js::Result<> install_location_natives(Realm& realm) {
    const js::Value global = realm.runtime.global();
    TRY(global.set("__mavoResolveUrl", resolve_url));
    return global.set("__mavoSetLocation", set_location);
}

} // namespace mavo::web
