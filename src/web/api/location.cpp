#include "web/api/location.h"

#include "js/function.h"
#include "js/memory_charge.h"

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

/// The nine texts, in the order in which they are written. A page chooses the length of a URL it pushes, and each
/// text of it is a copy: each is made only once the interrupt has been asked.
js::Result<> write_texts(js::Runtime& runtime, const js::Value& location, const Url& url) {
    const auto write = [&](const char* name, auto make) -> js::Result<> {
        TRY(runtime.poll_interrupt());
        return location.set(name, make());
    };
    const auto port = url.port();
    const std::string port_text = port ? std::to_string(*port) : std::string();
    const std::string host = port ? fmt::format("{}:{}", url.host(), port_text) : std::string(url.host());
    TRY(write("href", [&] { return url.to_string(); }));
    TRY(write("protocol", [&] { return fmt::format("{}:", url.scheme()); }));
    TRY(write("host", [&] { return host; }));
    TRY(write("hostname", [&] { return std::string(url.host()); }));
    TRY(write("port", [&] { return port_text; }));
    TRY(write("pathname", [&] { return std::string(url.path()); }));
    TRY(write("search", [&] { return with_sign('?', url.query()); }));
    TRY(write("hash", [&] { return with_sign('#', url.fragment()); }));
    TRY(write("origin", [&] { return location_origin(url, host); }));
    TRY(runtime.poll_interrupt());
    return define_location_to_string(location, url.to_string());
}

/// Parses `url` once, against `base` where that parses: an absolute URL ignores its base. What the parses take is
/// charged to the page while they are made, as a link's is.
js::Result<Url> resolve_url(js::Runtime& runtime, const std::string& url, const std::string& base) {
    const js::MemoryCharge room = TRY(js::MemoryCharge::of(runtime, Url::parse_peak(url) + Url::parse_peak(base)));
    const auto parsed_base = Url::parse(base);
    if (!parsed_base) {
        auto absolute = Url::parse(url);
        TRY(runtime.poll_interrupt());
        if (absolute)
            return std::move(*absolute);
        return runtime.throw_type_error("history: cannot resolve url {} (base {} is not parseable)", url, base);
    }
    auto resolved = parsed_base->join(url);
    TRY(runtime.poll_interrupt());
    if (!resolved)
        return runtime.throw_type_error("history: cannot resolve url {} against base {}: {}", url, base,
                                        resolved.error().message);
    return std::move(*resolved);
}

/// Moves `location` to `text`, resolved against `base` where one is given, and gives the URL it moved to. Without a
/// base, `text` is one that history kept, and a text that does not parse leaves `location` as it is.
js::Result<std::string> set_location(Realm& realm, const std::string& text, const std::optional<std::string>& base) {
    std::optional<Url> url;
    if (base) {
        url = TRY(resolve_url(realm.runtime, text, *base));
    } else {
        const js::MemoryCharge room = TRY(js::MemoryCharge::of(realm.runtime, Url::parse_peak(text)));
        if (auto parsed = Url::parse(text))
            url = std::move(*parsed);
        TRY(realm.runtime.poll_interrupt());
    }
    if (!url)
        return text;
    const js::Value location = TRY(realm.runtime.global().get("location"));
    if (location.is_object())
        TRY(write_texts(realm.runtime, location, *url));
    // Requests and cookies follow the page's path, but never leave the origin that the document came from.
    if (realm.base_url && url->origin() == realm.base_url->origin() && url->origin() != "null")
        realm.history_url = *url;
    return url->to_string();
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
    return global.set("__mavoSetLocation", set_location);
}

} // namespace mavo::web
