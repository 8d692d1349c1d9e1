/*
 * Submits a form snapshot over the network or answers it from a cassette, and gives scripts a
 * native function for the live case. `submit_form` builds the request, gets the response as the
 * `FetchMode` says and records it when asked to. The native function drops the outcome, so scripts
 * learn of no failure.
 */
#include "web/api/form_submission.h"

#include "base/text.h"
#include "js/function.h"

namespace mavo::web {

namespace {

Url url_or_blank(std::string_view text) {
    // A response whose final URL does not parse still counts as a success, with `about:blank` in
    // its place.
    auto url = Url::parse(text);
    return url ? *url : *Url::parse("about:blank");
}

Result<net::HttpResponse> send_form_request(const net::HttpRequest& request, const net::HttpClient& client) {
    // Runs before the client is used, so a URL that it refuses is never requested.
    TRY(with_prefix("form submit blocked: ", net::check_url_private_network(request.url)));
    return with_prefix("form submit HTTP error: ", client.send(request));
}

Result<net::HttpResponse> replay_form_request(const net::RecordKey& key, const net::Cassette& cassette) {
    auto response = cassette.replay(key);
    if (response)
        return std::move(*response);
    if (response.error().kind == net::ReplayErrorKind::Miss)
        return fail("{}; the page may have changed since stamping", response.error().message);
    return fail("cassette decode error for {} {}: {}", key.method, key.url, response.error().message);
}

} // namespace

Result<FormSubmitResponse> submit_form(const FormSnapshot& snapshot, const Url& base, const FetchMode& mode) {
    const net::HttpRequest request = TRY(build_form_request(snapshot, base));
    // A request without a body is keyed like one with an empty body.
    const net::RecordKey key{request.method, request.url, request.body ? *request.body : std::string_view()};

    auto response =
        TRY(mode.client ? send_form_request(request, *mode.client) : replay_form_request(key, *mode.cassette));
    // Decoded before recording, so the cassette holds the same text that the caller gets.
    response.body = decode_utf8_lossy(response.body);
    if (mode.kind == FetchMode::Kind::Recording)
        mode.cassette->record(key, response);
    return FormSubmitResponse{response.status, url_or_blank(response.final_url),
                              net::find_content_type(response.headers), std::move(response.body)};
}

void form_submit_native(std::string_view snapshot_json, std::string_view base_url, const net::HttpClient& client) {
    const auto snapshot = parse_form_snapshot(snapshot_json);
    // `submit_form` does not test these flags itself.
    if (snapshot && snapshot->matched && !snapshot->default_prevented)
        std::ignore = submit_form(*snapshot, url_or_blank(base_url), FetchMode::live(client));
}

js::Result<> install_form_submit(Realm& realm) {
    // The client is taken at each call, so that the request ends by the engine's deadline of that moment.
    TRY(realm.runtime.global().set("__mavoFormSubmitNative",
                                   [](Realm& state, const std::string& json, const std::string& base) {
                                       form_submit_native(json, base, *state.request_mode().client);
                                   }));
    // The value that the first script returns is handed to the second, so their order matters.
    const js::Value collect = TRY(realm.run_support_script("api/form_snapshot.js"));
    TRY(realm.run_support_script("api/form_submit.js", collect));
    return {};
}

} // namespace mavo::web
