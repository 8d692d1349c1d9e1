#pragma once

#include "base/memory_account.h"
#include "base/result.h"
#include "net/set_cookie.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the HTTP client takes and gives.
namespace mavo::net {

/// Names and values in order; a name may repeat.
using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    /// Any token, sent as it is.
    std::string method = "GET";
    /// An absolute http or https URL.
    std::string url;
    /// Each replaces the client's default header of that name. No Content-Type is ever added.
    HeaderPairs headers;
    std::optional<std::string> body;
    /// What the response's body draws on as it arrives and is decoded, so that it stays weighed for as long as the
    /// caller holds the unit; it must outlive the request. Without one, each transfer draws on a unit of its own, and
    /// the body that it hands on is weighed by the account's measure of the process from then on.
    MemoryUnit* memory = nullptr;
};

/// The last response of a chain of redirects. Every status is a response, 404 and 500 included.
struct HttpResponse {
    uint16_t status = 0;
    std::string final_url;
    /// Lower-case names in order of first arrival, the values of one name together. A field whose value has a byte
    /// other than a tab or printable ASCII is left out.
    HeaderPairs headers;
    /// What its Set-Cookie fields carried, in order.
    std::vector<ResponseCookie> set_cookies;
    /// After gzip or brotli has been undone.
    std::string body;
};

enum class HttpErrorKind {
    Timeout,
    NameResolution,
    /// Refused, or failed in another way before there was a connection.
    Connection,
    Tls,
    /// The private-network guard refused an address.
    Guard,
    /// The caller's `check_hop` refused a URL; the message is the caller's own.
    HopRefused,
    Redirects,
    BodyTooLarge,
    /// The process had no room for the body as it arrived; the message says what holds the memory.
    OutOfMemory,
    Other,
};

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::Other;
    /// The same for the same failure: it names hosts, but no durations and no credentials.
    std::string message;
    /// True when the response's head had arrived and its body was being read.
    bool in_body = false;
    /// For `BodyTooLarge`, the Content-Length, when that alone exceeded the cap.
    std::optional<uint64_t> declared_size;
};

template <class T = HttpResponse>
using HttpResult = Result<T, HttpError>;

template <class... Args>
[[nodiscard]] std::unexpected<HttpError> fail_http(HttpErrorKind kind, fmt::format_string<Args...> text,
                                                   Args&&... args) {
    return std::unexpected(HttpError{kind, fmt::format(text, std::forward<Args>(args)...)});
}

/// Whether `text` can be a method or a header name (RFC 9110, section 5.6.2).
bool is_http_token(std::string_view text);

/// The standard phrase of a status, such as "Not Found"; empty when it has none.
std::string_view reason_phrase(uint16_t status);

/// The value of the first header of that name, in any letter case.
std::optional<std::string_view> find_header(const HeaderPairs& headers, std::string_view name);
std::optional<std::string> find_content_type(const HeaderPairs& headers);

/// "text/html" for " TEXT/HTML ; charset=utf-8".
std::string media_type_essence(std::string_view media_type);

} // namespace mavo::net
