#pragma once

#include "base/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ada {
struct url_aggregator;
}

namespace mavo {

/// An absolute URL of the WHATWG URL Standard. Copies are cheap. The views it returns last until it is changed.
class Url {
public:
    /// The message of a failure is its reason alone, such as "relative URL without a base".
    static Result<Url> parse(std::string_view text);
    /// Resolves `reference` against this URL.
    Result<Url> join(std::string_view reference) const;
    /// The most that parsing `text` holds at once, as measured and rounded up: 4 bytes a byte that stays as it is, and
    /// 16 a byte that may be written "%XX", since the result and its parts grow by doubling beside what they are copied
    /// from. For those who charge a page for the parse of a text it chooses, before it is made.
    static size_t parse_peak(std::string_view text);

    std::string_view href() const;
    std::string to_string() const { return std::string(href()); }
    /// "null" when the origin is opaque.
    std::string origin() const;

    /// Without the colon.
    std::string_view scheme() const;
    bool is_http() const { return scheme() == "http" || scheme() == "https"; }
    std::string_view username() const;
    std::string_view password() const;
    /// Without the port; an IPv6 address keeps its brackets. Empty when there is none.
    std::string_view host() const;
    bool host_is_ip_address() const;
    /// None when it is the scheme's default.
    std::optional<uint16_t> port() const;
    std::optional<uint16_t> port_or_default() const;
    std::string_view path() const;
    /// True of URLs such as `mailto:a@b` and `data:,x`, which nothing can be resolved against.
    bool has_opaque_path() const;
    /// These two come without their "?" or "#", and are empty rather than absent when only that sign is there.
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;

    // The Standard's setters. One that returns false has changed nothing.
    bool set_scheme(std::string_view scheme);
    bool set_username(std::string_view username);
    bool set_password(std::string_view password);
    bool set_host(std::string_view host);
    bool set_port(std::optional<uint16_t> port);
    bool set_path(std::string_view path);
    void set_query(std::optional<std::string_view> query);
    void set_fragment(std::optional<std::string_view> fragment);

    bool operator==(const Url& other) const { return href() == other.href(); }

private:
    explicit Url(ada::url_aggregator&& parsed);
    static Result<Url> parse(std::string_view text, const Url* base);
    ada::url_aggregator& edit();

    std::shared_ptr<const ada::url_aggregator> url_;
};

} // namespace mavo
