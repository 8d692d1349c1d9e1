/*
 * Fetches a page in one of three ways: a data: URL is decoded in place, a replaying engine asks
 * its cassette, and otherwise the HTTP client sends a GET. Each way yields an HttpResponse, so a
 * single path then parses the final URL, records the exchange if the mode asks for it and builds
 * the document. Failures leave as a FetchError, whose kind tells callers which step refused.
 */
#include "net/fetch_engine.h"

#include "base/version.h"
#include "net/data_url.h"

namespace mavo::net {

namespace {

std::unexpected<FetchError> fail_fetch(FetchErrorKind kind, std::string message, std::string detail = "") {
    return std::unexpected(FetchError{.kind = kind, .message = std::move(message), .detail = std::move(detail)});
}

// This is asked before the mode is looked at, so an answered data: URL is decoded even on replay
// and is never a cassette miss. A refused one goes the usual way, where the live client rejects
// its scheme.
bool is_data_page(const Url& url, DataUrls data_urls) {
    return data_urls == DataUrls::Answered && url.scheme() == "data";
}

FetchResult<HttpResponse> load_data_url_page(const Url& url) {
    auto data = parse_data_url(url.href());
    if (!data) {
        const std::string reason = fmt::format("`{}` has no comma separator or a malformed base64 payload", url.href());
        return fail_fetch(FetchErrorKind::MalformedDataUrl, "malformed data: URL: " + reason, reason);
    }
    const std::string essence = media_type_essence(data->media_type);
    // A URL that names no type counts as text/plain, so "data:,hi" is a page, while
    // "data:image/png,x" fails with "image/png" as its detail.
    if (!essence.starts_with("text/") && essence != "application/xhtml+xml") {
        return fail_fetch(FetchErrorKind::DataNotHtml,
                          fmt::format("data: body is {}, not a text/HTML document", essence), essence);
    }
    return HttpResponse{.status = 200,
                        .final_url = url.to_string(),
                        .headers = {{"content-type", essence}},
                        .body = std::move(data->body)};
}

// The guard setting inside the client's options is read from the environment here, once, and stays
// with the client from then on.
HttpClient make_page_client(const FetchOptions& options) {
    return HttpClient(
        {
            .jar = std::make_shared<CookieJar>(),
            .default_headers = {{"User-Agent", fmt::format("mavo/{}", VERSION)}},
            .timeout = options.timeout,
        },
        options.transport ? options.transport : make_network_transport());
}

} // namespace

FetchError FetchError::from(const HttpError& error) {
    return {FetchErrorKind::Http, "HTTP error: " + error.message, error.kind, error.message};
}

Error fetch_error_into_message(const FetchError& error) {
    return {"I/O error: " + error.message};
}

FetchResult<Url> parse_fetch_url(std::string_view text) {
    auto url = Url::parse(text);
    if (!url)
        return fail_fetch(FetchErrorKind::UrlParse, "URL parse error: " + url.error().message);
    return std::move(*url);
}

// A replaying engine that is given no cassette also gets an empty one, so that fetch_replayed has
// no null pointer to handle. One given to a live engine is ignored.
FetchEngine::FetchEngine(FetchOptions options) : mode_(options.mode), client_(make_page_client(options)) {
    if (mode_ != CassetteMode::Live)
        cassette_ = options.cassette ? std::move(options.cassette) : std::make_shared<Cassette>();
}

// The new options replace the old ones whole, jar and user agent included. Start from those of
// client() to keep them; only the transport carries over by itself.
FetchEngine FetchEngine::with_options(HttpOptions options) const {
    FetchEngine copy = *this;
    copy.client_ = client_.with_options(std::move(options));
    return copy;
}

FetchEngine FetchEngine::within(const mavo::Deadline& deadline) const {
    HttpOptions options = client_.options();
    options.timeout = deadline.bound(options.timeout);
    return with_options(std::move(options));
}

FetchResult<> FetchEngine::fetch(const Url& url, DataUrls data_urls, MemoryUnit* memory) const {
    HttpResponse response = TRY(is_data_page(url, data_urls)    ? load_data_url_page(url)
                                : mode_ == CassetteMode::Replay ? fetch_replayed(url)
                                                                : fetch_live(url, memory));
    Url final_url = TRY(parse_fetch_url(response.final_url));
    // This has to come before the moves below, which empty the response. A response whose final
    // URL does not parse has already failed and is not recorded.
    if (mode_ == CassetteMode::Recording)
        cassette_->record({"GET", url.href()}, response);
    return FetchedDocument{std::move(final_url), std::move(response.set_cookies), std::move(response.headers),
                           std::move(response.body), response.status};
}

FetchResult<HttpResponse> FetchEngine::fetch_live(const Url& url, MemoryUnit* memory) const {
    // This looks only at a literal address in the page's own URL. Host names and redirects are
    // judged by the client, whose refusal arrives as an Http error with the Guard kind.
    if (auto allowed = check_parsed_url_private_network(url); !allowed)
        return fail_fetch(FetchErrorKind::PrivateNetwork, std::move(allowed.error().message));
    auto response = client_.send({.url = url.to_string(), .memory = memory});
    if (!response)
        return std::unexpected(FetchError::from(response.error()));
    return std::move(*response);
}

FetchResult<HttpResponse> FetchEngine::fetch_replayed(const Url& url) const {
    auto response = cassette_->replay({"GET", url.href()});
    if (response)
        return std::move(*response);
    const auto& [kind, message] = response.error();
    if (kind == ReplayErrorKind::DamagedBody)
        return fail_fetch(FetchErrorKind::CassetteDecode, "cassette decode error: " + message);
    return fail_fetch(FetchErrorKind::CassetteMiss,
                      message + "; the page may have changed since the cassette was stamped — re-stamp to refresh");
}

} // namespace mavo::net
