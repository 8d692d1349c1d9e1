#include "base/url.h"

#include "base/ascii.h"
#include "base/number.h"
#include "base/percent_encoding.h"
#include "base/text.h"

#include <ada.h>

#include <algorithm>

namespace mavo {

namespace {

constexpr const char* INVALID_DOMAIN_CHARACTER = "invalid domain character";

bool is_special(std::string_view scheme) {
    return is_one_of(scheme, {"http", "https", "ws", "wss", "ftp", "file"});
}

bool parses_as_host(std::string_view host, bool special) {
    return ada::can_parse(fmt::format("{}://{}/", special ? "http" : "other", host));
}

/// The text as the parser sees it: without controls and spaces at the ends, and without tabs and line breaks.
std::string strip_ignored(std::string_view text) {
    while (!text.empty() && static_cast<uint8_t>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<uint8_t>(text.back()) <= ' ')
        text.remove_suffix(1);
    std::string stripped(text);
    std::erase_if(stripped, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    return stripped;
}

/// Removes a leading scheme and its colon from `text`, and returns the scheme in lower case.
std::optional<std::string> take_scheme(std::string_view& text) {
    const auto halves = split_once(text, ':');
    const auto is_scheme_character = [](char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; };
    if (!halves || !is_ascii_alpha(text.front()) || !std::ranges::all_of(halves->first, is_scheme_character))
        return std::nullopt;
    text = halves->second;
    return ascii_lowercase(halves->first);
}

const char* explain_bad_host(std::string_view host, bool special) {
    if (host.starts_with('['))
        return "invalid IPv6 address";
    if (!special)
        return INVALID_DOMAIN_CHARACTER;
    // A host whose last label is a number is taken for an IPv4 address; with a name after it, it is not.
    if (parses_as_host(fmt::format("{}.a", host), true))
        return "invalid IPv4 address";
    const auto is_forbidden = [](uint8_t c) {
        return c <= ' ' || c == 0x7F || std::string_view("#%/:<>?@[\\]^|").contains(static_cast<char>(c));
    };
    return std::ranges::any_of(percent_decode(host), is_forbidden) ? INVALID_DOMAIN_CHARACTER
                                                                   : "invalid international domain name";
}

/// Why `input` does not parse. ada only says that it does not, and only the authority can be at fault.
const char* explain_failure(std::string_view input, const Url* base) {
    if (input.size() > std::numeric_limits<uint32_t>::max())
        return "URLs more than 4 GB are not supported";
    const std::string stripped = strip_ignored(input);
    std::string_view rest = stripped;
    const auto scheme = take_scheme(rest);
    if (!scheme && !base)
        return "relative URL without a base";
    if (!scheme && base->has_opaque_path())
        return "relative URL with a cannot-be-a-base base";

    const bool special = is_special(scheme ? *scheme : base->scheme());
    rest.remove_prefix(std::min(rest.size(), special ? rest.find_first_not_of("/\\") : 2));
    std::string_view authority = rest.substr(0, rest.find_first_of(special ? "/\\?#" : "/?#"));
    authority.remove_prefix(authority.rfind('@') + 1);
    const size_t port_colon = authority.find(':', authority.starts_with('[') ? authority.find(']') : 0);
    const std::string_view host = authority.substr(0, port_colon);
    if (host.empty())
        return "empty host";
    return parses_as_host(host, special) ? "invalid port number" : explain_bad_host(host, special);
}

} // namespace

Url::Url(ada::url_aggregator&& parsed) : url_(std::make_shared<ada::url_aggregator>(std::move(parsed))) {}

Result<Url> Url::parse(std::string_view text, const Url* base) {
    if (!is_valid_utf8(text))
        return parse(decode_utf8_lossy(text), base);
    auto parsed = ada::parse<ada::url_aggregator>(text, base ? base->url_.get() : nullptr);
    if (!parsed)
        return fail("{}", explain_failure(text, base));
    return Url(std::move(*parsed));
}

Result<Url> Url::parse(std::string_view text) {
    return parse(text, nullptr);
}

Result<Url> Url::join(std::string_view reference) const {
    return parse(reference, this);
}

size_t Url::parse_peak(std::string_view text) {
    constexpr size_t KEPT_BYTE = 4;
    constexpr size_t ESCAPED_BYTE = 16;
    const auto escaped = static_cast<size_t>(std::ranges::count_if(text, [](char c) {
        return !is_ascii_alnum(c) && c != '-' && c != '.' && c != '_' && c != '~' && c != '/' && c != '%';
    }));
    return KEPT_BYTE * (text.size() - escaped) + ESCAPED_BYTE * escaped;
}

std::string_view Url::href() const {
    return url_->get_href();
}

std::string Url::origin() const {
    return url_->get_origin();
}

std::string_view Url::scheme() const {
    const std::string_view protocol = url_->get_protocol();
    return protocol.substr(0, protocol.size() - 1);
}

std::string_view Url::username() const {
    return url_->get_username();
}

std::string_view Url::password() const {
    return url_->get_password();
}

std::string_view Url::host() const {
    return url_->get_hostname();
}

bool Url::host_is_ip_address() const {
    // A special URL's host that ends in a number has been read, and written back, as an IPv4 address.
    const std::string_view name = host();
    return name.starts_with('[') || (is_special(scheme()) && !name.empty() && is_ascii_digit(name.back()) &&
                                     name.find_first_not_of("0123456789.") == std::string_view::npos);
}

std::optional<uint16_t> Url::port() const {
    const auto number = parse_u64(url_->get_port());
    return number ? std::optional<uint16_t>(*number) : std::nullopt;
}

std::optional<uint16_t> Url::port_or_default() const {
    const uint16_t usual = ada::scheme::get_special_port(scheme());
    return port() || usual == 0 ? port() : usual;
}

std::string_view Url::path() const {
    return url_->get_pathname();
}

bool Url::has_opaque_path() const {
    return url_->has_opaque_path;
}

std::optional<std::string_view> Url::query() const {
    if (!url_->has_search())
        return std::nullopt;
    const std::string_view search = url_->get_search();
    return search.substr(search.empty() ? 0 : 1);
}

std::optional<std::string_view> Url::fragment() const {
    if (!url_->has_hash())
        return std::nullopt;
    const std::string_view hash = url_->get_hash();
    return hash.substr(hash.empty() ? 0 : 1);
}

ada::url_aggregator& Url::edit() {
    auto copy = std::make_shared<ada::url_aggregator>(*url_);
    url_ = copy;
    return *copy;
}

// Each setter copies its argument first, because that may be a view of this very URL.

bool Url::set_scheme(std::string_view scheme) {
    const std::string wanted = ascii_lowercase(scheme.substr(0, scheme.find(':')));
    return edit().set_protocol(wanted) && this->scheme() == wanted;
}

bool Url::set_username(std::string_view username) {
    const std::string copy(username);
    return edit().set_username(copy);
}

bool Url::set_password(std::string_view password) {
    const std::string copy(password);
    return edit().set_password(copy);
}

bool Url::set_host(std::string_view host) {
    const std::string copy(host);
    return edit().set_hostname(copy);
}

bool Url::set_port(std::optional<uint16_t> port) {
    return edit().set_port(port ? std::to_string(*port) : "");
}

bool Url::set_path(std::string_view path) {
    const std::string copy(path);
    return edit().set_pathname(copy);
}

void Url::set_query(std::optional<std::string_view> query) {
    const std::string search = query ? fmt::format("?{}", *query) : "";
    edit().set_search(search);
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
    const std::string hash = fragment ? fmt::format("#{}", *fragment) : "";
    edit().set_hash(hash);
}

} // namespace mavo
