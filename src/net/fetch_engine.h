#pragma once

#include "base/deadline.h"
#include "base/url.h"
#include "net/cassette.h"
#include "net/http_client.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mavo::net {

enum class CassetteMode {
    Live,
    /// Requests go to the network, and each one that is answered is recorded.
    Recording,
    /// Requests are answered from the cassette.
    Replay,
};

/// One page before analysis, whatever its status and content type.
struct FetchedDocument {
    Url final_url;
    /// Empty for a replayed page.
    std::vector<ResponseCookie> set_cookies;
    HeaderPairs headers;
    /// Bytes, which need not be UTF-8.
    std::string body;
    uint16_t status = 0;
};

enum class FetchErrorKind {
    Http,
    UrlParse,
    CassetteMiss,
    CassetteDecode,
    /// The URL's own host is a blocked address. Other refusals of the guard are `Http`.
    PrivateNetwork,
    DataNotHtml,
    MalformedDataUrl,
};

struct FetchError {
    /// "HTTP error: " and the client's message.
    static FetchError from(const HttpError& error);

    bool is_timeout() const { return http_kind == HttpErrorKind::Timeout; }
    bool is_private_network_blocked() const {
        return kind == FetchErrorKind::PrivateNetwork || http_kind == HttpErrorKind::Guard;
    }

    FetchErrorKind kind = FetchErrorKind::Http;
    std::string message;
    /// Only for `Http`.
    std::optional<HttpErrorKind> http_kind;
    /// The media type for `DataNotHtml`; for `MalformedDataUrl` and `Http`, the message without its prefix.
    std::string detail;
};

template <class T = FetchedDocument>
using FetchResult = Result<T, FetchError>;

/// "I/O error: " and the message: how plans, receipts, `wait`, `batch` and the server word a failed fetch.
Error fetch_error_into_message(const FetchError& error);

/// A failure is `UrlParse`.
FetchResult<Url> parse_fetch_url(std::string_view text);

/// Whether a data: URL is a page. Where it is not, it fails as any URL does that cannot be fetched or has no record.
enum class DataUrls { Answered, Refused };

struct FetchOptions {
    CassetteMode mode = CassetteMode::Live;
    /// What is replayed. A recording fetcher that is given none starts an empty one.
    std::shared_ptr<Cassette> cassette;
    /// For each request. None means no limit; zero has already passed.
    std::optional<std::chrono::milliseconds> timeout;
    /// The network when null.
    std::shared_ptr<Transport> transport;
};

/// The network context of one run: an HTTP client with mavo's user agent and a jar of its own, and the cassette mode.
/// Any number of threads may use it, and copies share the connections, the jar and the cassette.
class FetchEngine {
public:
    explicit FetchEngine(FetchOptions options = {});

    CassetteMode mode() const { return mode_; }
    /// Null when `Live`.
    const std::shared_ptr<Cassette>& cassette() const { return cassette_; }
    /// Goes to the network in every mode, and records nothing.
    const HttpClient& client() const { return client_; }
    const std::shared_ptr<CookieJar>& jar() const { return client_.options().jar; }

    /// A copy whose client has other options, such as `client().options()` with a `check_hop` or a shorter timeout.
    FetchEngine with_options(HttpOptions options) const;

    /// A copy whose requests end by the deadline, or sooner where the timeout of each says so.
    FetchEngine within(const mavo::Deadline& deadline) const;

    /// One GET of a page, through the cassette as the mode says. A body from the network draws on `memory` where one
    /// is given (`HttpRequest::memory`).
    FetchResult<> fetch(const Url& url, DataUrls data_urls = DataUrls::Answered, MemoryUnit* memory = nullptr) const;

private:
    FetchResult<HttpResponse> fetch_live(const Url& url, MemoryUnit* memory) const;
    FetchResult<HttpResponse> fetch_replayed(const Url& url) const;

    CassetteMode mode_;
    std::shared_ptr<Cassette> cassette_;
    HttpClient client_;
};

} // namespace mavo::net
