#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mavo::net {

/// A cookie as its Set-Cookie header described it.
struct ResponseCookie {
    std::string name;
    std::string value;
    /// The Domain attribute without its leading dot; never empty.
    std::optional<std::string> domain;
    /// The Path attribute.
    std::optional<std::string> path;
    /// True when there is no `domain`.
    bool host_only = true;
    bool http_only = false;
    bool secure = false;

    bool operator==(const ResponseCookie&) const = default;
};

struct SetCookie {
    ResponseCookie cookie;
    std::optional<std::chrono::sys_seconds> expires;
    /// In seconds. It holds over `expires`.
    std::optional<int64_t> max_age;
};

/// Reads one Set-Cookie value (RFC 6265, section 5.2). None when it is not UTF-8, holds a control character, or does
/// not start with a name and "=".
std::optional<SetCookie> parse_set_cookie(std::string_view text);

/// Reads the three date forms of HTTP, and the looser ones that cookies come with (RFC 6265, section 5.1.1).
std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text);

} // namespace mavo::net
