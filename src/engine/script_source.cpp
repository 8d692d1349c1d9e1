/*
 * Gets script text over HTTP or out of a data: URL. Without a client the response is replayed from
 * the cassette; with one it is requested, and recorded if there is a cassette too.
 */
#include "engine/script_source.h"

#include "base/text.h"
#include "net/data_url.h"

namespace mavo::engine {

namespace {

Result<net::HttpResponse> exchange(const web::FetchMode& mode, const std::string& url) {
    const net::RecordKey key{.method = "GET", .url = url};
    if (!mode.client)
        return with_prefix("", mode.cassette->replay(key));

    // Comes before the request, and only on this path, as a replay sends nothing.
    TRY(with_prefix("blocked: ", net::check_url_private_network(url)));
    auto response = mode.client->get(url);
    if (!response)
        return fail("{}: {}", response.error().in_body ? "read body" : "send", response.error().message);
    // Recorded before fetch_source looks at the status, so a 404 is kept as well.
    if (mode.cassette)
        mode.cassette->record(key, *response);
    return std::move(*response);
}

} // namespace

bool can_fetch_sources(const std::optional<web::FetchMode>& mode) {
    return mode && (mode->client || mode->cassette);
}

Result<std::string> fetch_source(const web::FetchMode& mode, const std::string& url) {
    const net::HttpResponse response = TRY(exchange(mode, url));
    if (response.status < 200 || response.status > 299)
        return fail("HTTP {}", response.status);
    return decode_utf8_lossy(response.body);
}

Result<std::string> decode_data_source(std::string_view url) {
    auto data = net::parse_data_url(url);
    if (!data)
        return fail("malformed data: URL `{}`", url);
    // Stricter than fetch_source, which decodes invalid bytes lossily: here they are an error.
    if (!is_valid_utf8(data->body))
        return fail("data: URL body is not valid UTF-8 (script must be text): invalid utf-8 sequence");
    return std::move(data->body);
}

} // namespace mavo::engine
