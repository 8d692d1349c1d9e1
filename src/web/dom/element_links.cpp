#include "base/ascii.h"
#include "base/text.h"
#include "base/url.h"
#include "web/dom/element_members.h"

#include <charconv>

namespace mavo::web::dom {

using html::Name;

namespace {

bool is_hyperlink(const Element& self) {
    const html::Document& document = self.document();
    if (!document.is_element(self.node))
        return false;
    const std::string_view name = document.local_name(self.node);
    return equals_ignoring_ascii_case(name, "a") || equals_ignoring_ascii_case(name, "area");
}

/// The "href" attribute resolved: a URL, or the text that did not resolve, or none without the attribute.
struct Resolved {
    std::optional<Url> url;
    std::optional<std::string> text;
};

// The base is read only for text that is not absolute, since reading it may throw. The copy of the text and what the
// parse takes are charged while they are made; the result is the caller's for the rest of the call.
js::Result<Resolved> resolve_href(const Element& self, js::Runtime& runtime) {
    const auto written = self.document().attribute(self.node, Name::Href);
    if (!written)
        return Resolved{};
    const js::MemoryCharge room = TRY(js::MemoryCharge::of(runtime, written->size() + Url::parse_peak(*written)));
    std::string text(*written);
    if (auto absolute = Url::parse(text))
        return Resolved{std::move(*absolute), std::move(text)};
    const auto base = TRY(document_base_url(runtime));
    if (!base)
        return Resolved{std::nullopt, std::move(text)};
    auto resolved = base->join(text);
    return Resolved{resolved ? std::optional(std::move(*resolved)) : std::nullopt, std::move(text)};
}

js::Result<std::optional<Url>> hyperlink_url(const Element& self, js::Runtime& runtime) {
    if (!is_hyperlink(self))
        return std::nullopt;
    return TRY(resolve_href(self, runtime)).url;
}

void write_href(const Element& self, std::string_view text) {
    self.document().set_attribute(self.node, Name::Href, text);
}

std::optional<uint16_t> port_number(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, is_ascii_digit))
        return std::nullopt;
    while (text.size() > 1 && text.front() == '0')
        text.remove_prefix(1);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

bool can_have_credentials(const Url& url) {
    return !url.host().empty() && url.scheme() != "file";
}

bool set_host_part(Url& url, std::string_view text) {
    if (url.has_opaque_path())
        return false;
    const bool special = is_one_of(url.scheme(), {"http", "https", "ws", "wss", "ftp", "file"});
    if (text.empty() && special && url.scheme() != "file")
        return false;
    if (!(text.starts_with('[') && text.ends_with(']'))) {
        if (text.starts_with(':'))
            return false;
        text = text.substr(0, text.find(':'));
    }
    return url.set_host(text);
}

// An opaque path is replaced by rebuilding the URL around the new text.
bool set_path_part(Url& url, std::string_view text) {
    if (!url.has_opaque_path())
        return url.set_path(text);
    std::string rebuilt = fmt::format("{}:{}{}", url.scheme(), text.starts_with('/') ? "%2F" : "",
                                      text.starts_with('/') ? text.substr(1) : text);
    if (const auto query = url.query())
        rebuilt += fmt::format("?{}", *query);
    if (const auto fragment = url.fragment())
        rebuilt += fmt::format("#{}", *fragment);
    auto parsed = Url::parse(rebuilt);
    if (!parsed)
        return false;
    url = std::move(*parsed);
    return true;
}

/// The parts of a hyperlink's URL: how each reads, and how a write changes it. `false` from `write` leaves the
/// "href" attribute as it was.
struct UrlPart {
    std::string_view member;
    std::string (*read)(const Url& url);
    bool (*write)(Url& url, std::string_view text);
};

constexpr UrlPart URL_PARTS[] = {
    {"protocol", [](const Url& url) { return fmt::format("{}:", url.scheme()); },
     [](Url& url, std::string_view text) {
         while (text.ends_with(':'))
             text.remove_suffix(1);
         return text.find(':') == std::string_view::npos && url.set_scheme(text);
     }},
    {"username", [](const Url& url) { return std::string(url.username()); },
     [](Url& url, std::string_view text) { return can_have_credentials(url) && url.set_username(text); }},
    {"password", [](const Url& url) { return std::string(url.password()); },
     [](Url& url, std::string_view text) { return can_have_credentials(url) && url.set_password(text); }},
    {"host",
     [](const Url& url) {
         return url.port() ? fmt::format("{}:{}", url.host(), *url.port()) : std::string(url.host());
     },
     set_host_part},
    {"hostname", [](const Url& url) { return std::string(url.host()); }, set_host_part},
    {"port", [](const Url& url) { return url.port() ? std::to_string(*url.port()) : std::string(); },
     [](Url& url, std::string_view text) { return can_have_credentials(url) && url.set_port(port_number(text)); }},
    {"pathname", [](const Url& url) { return std::string(url.path()); },
     [](Url& url, std::string_view text) {
         set_path_part(url, text);
         return true;
     }},
    {"search", [](const Url& url) { return url.query() ? fmt::format("?{}", *url.query()) : std::string(); },
     [](Url& url, std::string_view text) {
         if (text.starts_with('?'))
             text.remove_prefix(1);
         url.set_query(text.empty() ? std::nullopt : std::optional(text));
         return true;
     }},
    {"hash", [](const Url& url) { return url.fragment() ? fmt::format("#{}", *url.fragment()) : std::string(); },
     [](Url& url, std::string_view text) {
         if (text.starts_with('#'))
             text.remove_prefix(1);
         url.set_fragment(text.empty() ? std::nullopt : std::optional(text));
         return true;
     }},
};

} // namespace

js::Result<std::optional<Url>> document_base_url(js::Runtime& runtime) {
    const auto location = TRY(runtime.global().get<std::optional<js::Object>>("location"));
    if (!location)
        return std::nullopt;
    const auto href = TRY(location->get<std::optional<std::string>>("href"));
    if (!href)
        return std::nullopt;
    auto parsed = Url::parse(*href);
    return parsed ? std::optional(std::move(*parsed)) : std::nullopt;
}

js::Result<std::string> href(const Element& self, js::Runtime& runtime) {
    if (!is_hyperlink(self))
        return std::string();
    const Resolved resolved = TRY(resolve_href(self, runtime));
    if (resolved.url)
        return resolved.url->to_string();
    return resolved.text.value_or("");
}

void set_href(const Element& self, const js::Coerced<std::string>& text) {
    write_href(self, text.value);
}

js::Result<std::string> origin(const Element& self, js::Runtime& runtime) {
    const auto url = TRY(hyperlink_url(self, runtime));
    return url ? url->origin() : std::string();
}

void url_part(js::Class<Element>& c, std::string_view member) {
    const UrlPart& row = *std::ranges::find(URL_PARTS, member, &UrlPart::member);
    c.accessor(
        member,
        [&row](const Element& self, js::Runtime& runtime) -> js::Result<std::string> {
            const auto url = TRY(hyperlink_url(self, runtime));
            return url ? row.read(*url) : std::string();
        },
        [&row](const Element& self, js::Runtime& runtime, const js::Coerced<std::string>& text) -> js::Result<> {
            auto url = TRY(hyperlink_url(self, runtime));
            if (url && row.write(*url, text.value))
                write_href(self, url->href());
            return {};
        });
}

} // namespace mavo::web::dom
