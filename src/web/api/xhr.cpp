/*
 * Turns the state that scripts keep in a request object's properties into a queued network
 * request. `queue_xhr`, set as a global hook, reads method, URL, headers and body in that order.
 * It then either ends the request on the spot by firing its events, or appends it to the realm's
 * `xhrs`. `install_xhr` sets the hook before it runs the support script, and hands that script a
 * test for binary bodies.
 */
#include "web/api/request_body.h"

namespace mavo::web {

namespace {

/// Only its class: everything a script sees of a request lives in its own properties.
struct XmlHttpRequest {
    static constexpr std::string_view CLASS_NAME = "XMLHttpRequest";
    static void describe(js::Class<XmlHttpRequest>& c) {
        c.constructor([] { return XmlHttpRequest{}; });
        // Only the first pair is spelled out: it fixes the element type for the braced ones after
        // it.
        for (const auto& [name, value] :
             {std::pair{"UNSENT", 0}, {"OPENED", 1}, {"HEADERS_RECEIVED", 2}, {"LOADING", 3}, {"DONE", 4}})
            c.constant(name, value);
    }
};

// A string that is present but empty is kept; only an empty optional gives `otherwise`.
js::Result<std::string> optional_text(const js::Value& object, std::string_view key, std::string_view otherwise) {
    const auto text = TRY(object.get<std::optional<std::string>>(key));
    return text ? *text : std::string(otherwise);
}

js::Result<net::HeaderPairs> read_headers(const js::Value& xhr) {
    js::Runtime& runtime = xhr.runtime();
    net::HeaderPairs headers;
    const js::Value list = TRY(xhr.get("__headers"));
    if (!list.is_array())
        return headers;
    const uint32_t length = TRY(list.length());
    for (uint32_t index = 0; index < length; ++index) {
        // The length comes from a script value, so a long walk has to stay interruptible.
        TRY(runtime.poll_interrupt());
        // An element that cannot be read, or is no object, is skipped; a failure to read its name
        // or value ends the whole call.
        const auto element = TRY(runtime.attempt(list.get(index)));
        if (!element || !element->is_object())
            continue;
        std::string name = TRY(optional_text(*element, "name", ""));
        std::string value = TRY(optional_text(*element, "value", ""));
        // A header without a name is dropped, while one with an empty value is kept.
        if (!name.empty())
            headers.emplace_back(std::move(name), std::move(value));
    }
    return headers;
}

/// The body that `send` kept: text, or a binary body that goes out as `fetch` would send it.
js::Result<ClassifiedBody> read_body(const js::Value& xhr) {
    js::Runtime& runtime = xhr.runtime();
    const js::Value body = TRY(xhr.get("__body"));
    if (body.is_nullish())
        return ClassifiedBody{std::string(), std::nullopt};
    // There are three outcomes: an empty optional means the body is not binary and is read as text
    // below, an inner error becomes a TypeError, and anything else is moved out.
    if (auto classified = TRY(classify_binary_body(body))) {
        if (!*classified)
            return runtime.throw_type_error("xhr: {}", classified->error().message);
        return std::move(**classified);
    }
    return ClassifiedBody{TRY(body.as<std::string>()), std::nullopt};
}

/// Ends the request at once as a network error, with nothing sent.
js::Result<> fail_in_place(const js::Value& xhr, const std::string& message) {
    js::Runtime& runtime = xhr.runtime();
    // The state is set before the first event fires, so a handler already sees `readyState` 4 and
    // `status` 0.
    TRY(xhr.set("readyState", 4));
    TRY(xhr.set("status", 0));
    TRY(xhr.set("statusText", ""));
    // Defined: no accessor that a page put on `Object.prototype` may catch the mark. Hidden, as the rest of the
    // request's own state is.
    TRY(xhr.define("__mavoXhrError", message, js::WRITABLE | js::CONFIGURABLE));
    const js::Value fire = TRY(runtime.global().get<js::Function>("__mavoXhrFireEvent"));
    TRY(fire.call(xhr, "readystatechange", false));
    TRY(fire.call(xhr, "error", true));
    TRY(fire.call(xhr, "loadend", false));
    return {};
}

js::Result<> queue_xhr(Realm& realm, const js::This& self) {
    js::Runtime& runtime = realm.runtime;
    if (!self.is_object())
        return js::detail::refuse(self, "object");
    std::string method = TRY(optional_text(self, "__method", "GET"));
    std::string url = TRY(optional_text(self, "__url", ""));
    net::HeaderPairs headers = TRY(read_headers(self));
    remove_forbidden_headers(headers);
    ClassifiedBody body = TRY(read_body(self));
    // From here on a refusal is reported through events and returns normally, so `send` does not
    // throw for it and nothing reaches the queue.
    if (realm.fetch_mode->kind == FetchMode::Kind::DeterministicNoCassette)
        return fail_in_place(self, fmt::format("xhr to {} not in cassette - mavo run with --record first", url));
    // `open` refuses these; a page that wrote the request's state itself gets no further.
    if (is_forbidden_method(method))
        return fail_in_place(self, fmt::format("xhr: '{}' HTTP method is unsupported", method));

    // This needs the whole body, so it runs before the next statement moves `body.body` away.
    apply_content_type(headers, body);
    QueuedRequest request{std::move(method), resolve_request_url(realm, url), std::move(headers), std::move(body.body),
                          js::MemoryCharge(runtime)};
    // The charge is worked out from the assembled request; if it fails, nothing has been queued
    // yet.
    request.charge = TRY(charge_body(runtime, request));
    // A generation that cannot be read counts as 0.
    const double generation = TRY(runtime.attempt(self.get<double>("__mavoXhrGeneration"))).value_or(0);
    realm.requests->xhrs.push_back({std::move(request), self, generation});
    return {};
}

} // namespace

js::Result<> install_xhr(Realm& realm) {
    TRY(js::install_class<XmlHttpRequest>(realm.runtime));
    TRY(realm.runtime.global().set("__mavoQueueXhr", queue_xhr));
    TRY(realm.run_support_script("api/xhr.js", TRY(realm.runtime.new_record("isBinaryBody", [](const js::Value& body) {
                                     return is_binary_body(body);
                                 }))));
    return {};
}

js::Result<> install_xhr_prototype_accessors(Realm& realm) {
    TRY(realm.run_support_script("api/xhr_accessors.js"));
    return {};
}

} // namespace mavo::web
