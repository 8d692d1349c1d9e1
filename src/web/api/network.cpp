/*
 * Carries out the requests of `fetch` and XMLHttpRequest and gives their outcome back to the page.
 * `carry_out_request` works without the script runtime: it answers from the cassette, from a data:
 * URL or over the client, and records the last two when the mode is recording. Its outcome then
 * goes to `build_fetch_response`, which settles a promise, or to `settle_xhr`, which fills the
 * object and fires its events. A failed request travels as a `RequestOutcome`, while a
 * `js::Result` carries failures of the script side. Bodies are counted against the page's memory
 * on the way in.
 */
#include "base/ascii.h"
#include "base/json.h"
#include "base/text.h"
#include "net/data_url.h"
#include "net/private_network.h"
#include "web/api/multipart.h"
#include "web/api/requests.h"

namespace mavo::web {

namespace {

std::string_view prefix_of(RequestKind kind) {
    return kind == RequestKind::Fetch ? "fetch: " : "xhr: ";
}

// The status text is derived from the number; a status outside 100 to 999 gets an empty one.
RequestResponse response_of(net::HttpResponse response) {
    std::string status_text(response.status >= 100 && response.status <= 999 ? net::reason_phrase(response.status)
                                                                             : "");
    return {response.status, std::move(status_text), std::move(response.final_url), std::move(response.headers),
            std::move(response.body)};
}

/// The body as sent, and the body that a record is keyed by: a multipart body has a fresh boundary each time, so its
/// key is empty.
struct SentBody {
    // None means that no body is sent, which is not the same as an empty one.
    std::optional<std::string> bytes;
    // Set for a multipart body only, whose header has to name the boundary used in `bytes`.
    std::optional<std::string> content_type;
    std::string key;
};

// A text body serves as its own record key. A request without a body gives three empty members.
SentBody sent_body(RequestKind kind, const RequestBody& body) {
    if (const auto* bytes = std::get_if<std::string>(&body)) {
        // An XHR with nothing to send sends no body; a fetch given the empty text sends an empty one.
        if (kind == RequestKind::Xhr && bytes->empty())
            return {};
        return {*bytes, std::nullopt, *bytes};
    }
    if (const auto* entries = std::get_if<std::vector<FormDataEntry>>(&body)) {
        // The parts are views into the entries and their files, so those must stay in place until
        // the body is encoded.
        std::vector<MultipartPart> parts;
        for (const FormDataEntry& entry : *entries) {
            if (const auto* text = std::get_if<std::string>(&entry.value)) {
                // A text entry has neither file name nor type, so its part gets no Content-Type
                // line.
                parts.push_back({entry.name, *text});
                continue;
            }
            const auto& file = std::get<FormDataFile>(entry.value);
            // The empty type of a file is replaced here, because `encode_multipart` would leave
            // the line out.
            parts.push_back({entry.name, file.bytes->bytes, file.name,
                             file.type.empty() ? DEFAULT_FILE_TYPE : std::string_view(file.type)});
        }
        auto [content_type, bytes] = encode_multipart(parts, random_boundary());
        return {std::move(bytes), std::move(content_type), ""};
    }
    return {};
}

Result<net::HttpResponse> send_over(const net::HttpClient& client, RequestKind kind, const QueuedRequest& request,
                                    const SentBody& body, MemoryUnit& memory) {
    const std::string_view prefix = prefix_of(kind);
    // The address and then the method are checked before anything is sent, so a request that fails
    // either one never reaches the client.
    TRY(with_prefix(prefix, net::check_url_private_network(request.url)));
    if (!net::is_http_token(request.method))
        return fail("{}bad method `{}`: invalid HTTP method", prefix, request.method);
    // The headers are copied, so the Content-Type added below does not change the queued request.
    net::HttpRequest sent{request.method, request.url, request.headers, body.bytes, &memory};
    if (body.content_type)
        sent.headers.emplace_back("Content-Type", *body.content_type);
    auto response = client.send(sent);
    if (!response)
        return fail("{}{}", prefix, response.error().message);
    return std::move(*response);
}

RequestOutcome replay(const net::Cassette& cassette, RequestKind kind, const net::RecordKey& key) {
    auto response = cassette.replay(key);
    if (response)
        return response_of(std::move(*response));
    // A request that was not recorded is told apart from a recording that cannot be read, which is
    // reported below as a decode error with its method and URL.
    if (response.error().kind == net::ReplayErrorKind::Miss) {
        if (kind == RequestKind::Fetch)
            return fail("{}; the page may have changed since stamping", response.error().message);
        return fail("{}", response.error().message);
    }
    return fail("cassette decode error for {} {}: {}", key.method, key.url, response.error().message);
}

js::Result<js::Value> header_map(js::Runtime& runtime, const net::HeaderPairs& headers) {
    // No prototype, so that only the headers that came are found in it.
    js::Value map = TRY(runtime.new_object(runtime.null()));
    for (const auto& [name, value] : headers)
        TRY(map.set(ascii_lowercase(name), value));
    return map;
}

// Serves both `get` and `has`, with `presence` choosing between them. The map is read from the
// receiver, so a method taken off its object and called alone is refused.
js::Result<js::Value> own_header(const js::This& self, const js::Value& name, bool presence) {
    js::Runtime& runtime = self.runtime();
    if (!self.is_object())
        return js::detail::refuse(self, "object");
    if (!name.is_string())
        return js::detail::refuse(name, "string");
    const js::Value map = TRY(self.get("__map"));
    if (!map.is_object())
        return js::detail::refuse(map, "object");
    // Names are lower-cased to match the keys that `header_map` writes.
    const std::string key = ascii_lowercase(TRY(name.as<std::string>()));
    auto value = runtime.attempt(map.get_own(key));
    if (!value)
        return std::unexpected(value.error());
    if (presence)
        return runtime.make(*value && !(*value)->is_undefined());
    return *value ? std::move(**value) : runtime.null();
}

// The members of a response and of its headers are defined, so that no accessor that a page put on `Object.prototype`
// catches them.
js::Result<js::Value> response_headers(js::Runtime& runtime, const net::HeaderPairs& headers) {
    // `__map` is an ordinary member of the record, and `own_header` reads it again at each call.
    return runtime.new_record(
        "__map", TRY(header_map(runtime, headers)), "get",
        [](const js::This& self, const js::Value& name) { return own_header(self, name, false); }, "has",
        [](const js::This& self, const js::Value& name) { return own_header(self, name, true); });
}

// For the body methods, which hold their bytes themselves but still refuse to be called without an
// object.
js::Result<> require_object(const js::This& self) {
    if (!self.is_object())
        return js::detail::refuse(self, "object");
    return {};
}

// The message goes into script source as a JSON string, so quotes and line breaks in it cannot end
// the literal. `constructor` is pasted as it is and must be a plain name, as the callers' literals
// are.
js::Result<js::Value> new_page_error(js::Runtime& runtime, std::string_view constructor, std::string_view message) {
    return runtime.evaluate(fmt::format("new {}({})", constructor, to_compact_json(Json(message))),
                            js::Strictness::Strict);
}

/// The page's own `JSON` and its `parse`, each read once; either that is not what it should be fails as a conversion.
js::Result<std::pair<js::Value, js::Value>> page_json_parse(js::Runtime& runtime) {
    js::Value json = TRY(runtime.global().get("JSON"));
    if (!json.is_object())
        return js::detail::refuse(json, "object");
    js::Value parse = TRY(json.get("parse"));
    if (!parse.is_function())
        return js::detail::refuse(parse, "function");
    return std::pair(std::move(json), std::move(parse));
}

js::Result<js::Value> json_promise(const js::This& self, const ByteCell& body) {
    js::Runtime& runtime = self.runtime();
    TRY(require_object(self));
    const js::Value text = TRY(text_of_bytes(runtime, body.bytes));
    // Fails the call itself when the page has broken `JSON`; only a failing parse becomes a
    // rejected promise.
    const auto [json, parse] = TRY(page_json_parse(runtime));
    if (auto parsed = parse.call_on(json, text))
        return runtime.resolved_promise(*parsed);
    // Takes the parser's exception off the runtime before a new error is built; the page sees the
    // fixed SyntaxError below in its place.
    TRY(runtime.catch_exception());
    return runtime.rejected_promise(
        TRY(new_page_error(runtime, "SyntaxError", "Response.json: parse error: Exception generated by QuickJS")));
}

// The three body methods share one `body`, which stays alive as long as one of them does. None of
// them uses it up, so they can be called repeatedly.
js::Result<js::Value> response_object(js::Runtime& runtime, const RequestResponse& response, const SharedBytes& body) {
    const js::Value headers = TRY(response_headers(runtime, response.headers));
    return runtime.new_record(
        "ok", response.status >= 200 && response.status <= 299, "status", response.status, "statusText",
        response.status_text, "url", response.final_url, "redirected", false, "type", "basic", "headers", headers,
        "text",
        [body](const js::This& self) -> js::Result<js::Value> {
            TRY(require_object(self));
            return self.runtime().resolved_promise(TRY(text_of_bytes(self.runtime(), body->bytes)));
        },
        "json", [body](const js::This& self) { return json_promise(self, *body); }, "arrayBuffer",
        [body](const js::This& self) -> js::Result<js::Value> {
            TRY(require_object(self));
            const js::Value view = TRY(self.runtime().new_uint8_array(body->bytes));
            return self.runtime().resolved_promise(TRY(view.get("buffer")));
        });
}

js::Result<js::Value> xhr_response(js::Runtime& runtime, const js::Value& type, const js::Value& text,
                                   const std::string& body) {
    if (!type.is_nullish() && !type.is_string())
        return js::detail::refuse(type, "string");
    // A missing type counts as the empty one, and a type other than `json` or `arraybuffer` gives
    // the text.
    const std::string wanted = type.is_string() ? TRY(type.as<std::string>()) : std::string();
    if (wanted == "json") {
        // A `JSON.parse` that the page took away ends the settling; only a text that does not parse gives null.
        const auto [json, parse] = TRY(page_json_parse(runtime));
        const auto parsed = TRY(runtime.attempt(parse.call_on(json, text)));
        return parsed ? *parsed : runtime.null();
    }
    if (wanted == "arraybuffer")
        return TRY(runtime.new_uint8_array(body)).get("buffer");
    return text;
}

/// The failure of a request whose answer came but does not fit in the page: the page sees it fail, and goes on.
std::string too_large_for_the_page(RequestKind kind, const RequestResponse& response) {
    // Only the host is named; a URL that does not parse is given whole.
    const auto url = Url::parse(response.final_url);
    return fmt::format(
        "{}the response of {} is too large for the page: its body of {} bytes does not fit in its memory",
        prefix_of(kind), url ? url->host() : response.final_url, response.body.size());
}

/// Counts the body while an XHR's answer is made from it, once there is room beside it for what the answer takes in
/// the script heap: its text, and as much again for an ArrayBuffer. None where there is no such room.
js::Result<std::optional<js::MemoryCharge>> hold_xhr_body(js::Runtime& runtime, const js::Value& xhr,
                                                          const std::string& body, MemoryUnit& memory) {
    // A `responseType` whose reading throws does not end the settling: it counts as one copy.
    const auto type = TRY(runtime.attempt(xhr.get<std::optional<std::string>>("responseType")));
    const size_t copies = type && *type == "arraybuffer" ? 2 : 1;
    // Two steps: first the body itself is counted, then room for the copies is tried. An
    // ArrayBuffer answer of 10 bytes needs 10 held and 20 more free.
    auto held = TRY(runtime.attempt(js::MemoryCharge::of_held(runtime, body.size(), memory)));
    // This second charge is a temporary and is given back at once: it only tests that the room
    // exists, and the copies are made later.
    if (!held || !TRY(runtime.attempt(js::MemoryCharge::of(runtime, copies * body.size()))))
        return std::nullopt;
    return held;
}

} // namespace

RequestOutcome carry_out_request(const FetchMode& mode, RequestKind kind, const QueuedRequest& request,
                                 MemoryUnit& memory) {
    // This mode has neither cassette nor client to use, so it has to be ruled out before either is
    // dereferenced.
    if (mode.kind == FetchMode::Kind::DeterministicNoCassette) {
        return fail("{} to {} not in cassette - mavo run with --record first",
                    kind == RequestKind::Fetch ? "fetch" : "xhr", request.url);
    }
    const SentBody body = sent_body(kind, request.body);
    const std::string_view key_body = kind == RequestKind::Xhr && !body.bytes ? std::string_view() : body.key;
    // Since a multipart body has an empty key, two such requests with the same method and URL
    // share one key. `key_body` is a view into `body`, which must outlive its use.
    const net::RecordKey key{request.method, request.url, key_body};
    // Returns before data: URLs are looked at, so in replay these come from the cassette as well.
    if (mode.kind == FetchMode::Kind::Replay)
        return replay(*mode.cassette, kind, key);

    // A data: URL's body is no longer than the URL, and is made beside it.
    if (request.url.size() > MemoryAccount::UNWEIGHED_BUFFER && starts_with_ignoring_ascii_case(request.url, "data:") &&
        !memory.draw(request.url.size()))
        return fail("{}no room for the body of the data: URL: {}", prefix_of(kind), memory.account().holders());
    auto data = net::parse_data_url(request.url);
    memory.placed(request.url.size());
    // A data: URL is answered here with status 200 and its media type as the content type; the
    // client is not involved. A URL that gave no data goes on to the network.
    if (data) {
        net::HttpResponse local{
            200, request.url, {{"content-type", std::move(data->media_type)}}, {}, std::move(data->body)};
        // Recorded like an answer from the network, so that replay finds it.
        if (mode.kind == FetchMode::Kind::Recording)
            mode.cassette->record(key, local);
        return response_of(std::move(local));
    }
    // Reached only in modes that have a client. A failure returns here, before the recording, so
    // only real answers enter the cassette.
    auto response = TRY(send_over(*mode.client, kind, request, body, memory));
    if (mode.kind == FetchMode::Kind::Recording)
        mode.cassette->record(key, response);
    return response_of(std::move(response));
}

// Goes through the same prefix and outcome type as other failures, so the settling functions need
// no case for it.
RequestOutcome timed_out_request(RequestKind kind, const QueuedRequest& request) {
    const auto url = Url::parse(request.url);
    return fail("{}the request to {} timed out", prefix_of(kind), url ? url->host() : request.url);
}

js::Result<> build_fetch_response(Realm& realm, PendingFetch pending, RequestOutcome outcome, MemoryUnit& memory) {
    js::Runtime& runtime = realm.runtime;
    if (!outcome) {
        const std::string& message = outcome.error().message;
        // The message becomes part of a script, so one that is not valid UTF-8 is replaced by a
        // fixed text.
        const js::Value reason =
            TRY(new_page_error(runtime, "TypeError", is_valid_utf8(message) ? message : "fetch failed"));
        TRY(pending.reject.call(reason));
        return {};
    }
    // The body stays with the response, counted, for as long as the page holds it.
    std::string too_large = too_large_for_the_page(RequestKind::Fetch, *outcome);
    // `too_large` is made before this line because it reports the body's size, and the body is
    // moved away here.
    const auto body = TRY(runtime.attempt(share_bytes(runtime, std::move(outcome->body), &memory)));
    // Calls itself once at most: the failed outcome takes the rejecting branch above.
    if (!body)
        return build_fetch_response(realm, std::move(pending), fail("{}", too_large), memory);
    // Only the body has left `outcome`; the status, headers and URL are still there to be read.
    TRY(pending.resolve.call(TRY(response_object(runtime, *outcome, *body))));
    return {};
}

js::Result<> settle_xhr(Realm& realm, PendingXhr pending, RequestOutcome outcome, MemoryUnit& memory) {
    js::Runtime& runtime = realm.runtime;
    const js::Value& xhr = pending.xhr;
    // An aborted request is dropped without touching the object or firing an event.
    if (TRY(xhr.get<std::optional<bool>>("__aborted")).value_or(false))
        return {};
    // The number ties an answer to the request it was made for. If the object now carries another
    // one, the answer is dropped; a number that cannot be read counts as 0.
    if (TRY(runtime.attempt(xhr.get<double>("__mavoXhrGeneration"))).value_or(0) != pending.generation)
        return {};
    // Fetched before the object is changed, so a missing function leaves its fields as they were.
    const js::Value fire = TRY(runtime.global().get<js::Function>("__mavoXhrFireEvent"));

    // Declared out here so that the body stays counted until the function returns, through the
    // handlers that run in between.
    std::optional<js::MemoryCharge> held_body;
    if (outcome) {
        held_body = TRY(hold_xhr_body(runtime, xhr, outcome->body, memory));
        // No room turns the answer into a failure, which the next branch reports. The message is
        // made from the response before it is overwritten.
        if (!held_body)
            outcome = fail("{}", too_large_for_the_page(RequestKind::Xhr, *outcome));
    }
    if (!outcome) {
        // The fields are set before the first event, so that a handler already sees status 0 and
        // the final state.
        TRY(xhr.set("status", 0));
        TRY(xhr.set("statusText", ""));
        // Defined without the enumerable flag, so it does not show when the page lists the
        // object's keys.
        TRY(xhr.define("__mavoXhrError", outcome.error().message, js::WRITABLE | js::CONFIGURABLE));
        TRY(xhr.set("readyState", 4));
        TRY(fire.call(xhr, "readystatechange", false));
        TRY(fire.call(xhr, "error", true));
        TRY(fire.call(xhr, "loadend", false));
        return {};
    }
    RequestResponse& response = *outcome;
    const js::Value list = TRY(runtime.new_array());
    for (const auto& [name, value] : response.headers)
        TRY(list.push(std::vector<std::string>{name, value}));
    // Headers, status and URL must be in place before state 2 is announced, as handlers may read
    // them from then on.
    TRY(xhr.set("__responseHeaders", list));
    TRY(xhr.set("__responseHeaderMap", TRY(header_map(runtime, response.headers))));
    TRY(xhr.set("status", response.status));
    TRY(xhr.set("statusText", response.status_text));
    TRY(xhr.set("responseURL", response.final_url));
    // The whole body is already here, so both states follow directly on each other. The text is
    // set only after them.
    for (const int state : {2, 3}) {
        TRY(xhr.set("readyState", state));
        TRY(fire.call(xhr, "readystatechange", false));
    }
    // Read after those handlers have run, so a type that one of them set decides the form of
    // `response`.
    const js::Value type = TRY(xhr.get("responseType"));
    const js::Value text = TRY(text_of_bytes(runtime, response.body));
    TRY(xhr.set("responseText", text));
    TRY(xhr.set("response", TRY(xhr_response(runtime, type, text, response.body))));
    // Set once, after the response, so that a handler of any of the three events finds the
    // finished answer. A call that fails ends the sequence.
    TRY(xhr.set("readyState", 4));
    for (const std::string_view event : {"readystatechange", "load", "loadend"})
        TRY(fire.call(xhr, event, false));
    return {};
}

} // namespace mavo::web
