/*
 * Takes one request through its redirects without doing the transfers itself. start() gives the
 * first hop, and each answer goes to follow(), which gives either another hop or the final
 * response. Method, headers, body, redirect count and deadline live in the chain and carry over
 * from hop to hop. Every hop, first or redirected, leaves through hop_to(), so the scheme, caller,
 * address and deadline checks hold for all of them. start() must come first, because follow()
 * relies on the URL that hop_to() stores.
 */
#include "net/request_chain.h"

#include "base/ascii.h"
#include "base/percent_encoding.h"
#include "base/text.h"

#include <algorithm>
#include <unordered_map>

namespace mavo::net {

namespace {

using namespace std::string_view_literals;

void remove_headers(HeaderPairs& headers, std::initializer_list<std::string_view> lower_case_names) {
    std::erase_if(headers,
                  [&](const auto& header) { return is_one_of(ascii_lowercase(header.first), lower_case_names); });
}

HttpResult<void> validate(std::string_view method, const HeaderPairs& headers) {
    if (!is_http_token(method))
        return fail_http(HttpErrorKind::Other, "invalid HTTP method");
    for (const auto& [name, value] : headers) {
        if (!is_http_token(name))
            return fail_http(HttpErrorKind::Other, "invalid HTTP header name");
        // A line break would end the header early and let the value add headers of its own. The sv
        // suffix keeps the NUL in the set, which a plain C string would lose.
        if (value.find_first_of("\r\n\0"sv) != std::string::npos)
            return fail_http(HttpErrorKind::Other, "invalid value of the HTTP header `{}`", name);
    }
    return {};
}

/// None when the response is no redirect, or names no URL.
std::optional<Url> redirect_target(const Url& url, uint16_t status, const HeaderPairs& headers) {
    const bool redirects = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    const auto location = find_header(headers, "location");
    if (!redirects || !location)
        return std::nullopt;
    constexpr std::string_view PUNCTUATION = R"( !"#$%&'()*+,-./:;<=>?@[\]^_`{|}~)";
    auto target = url.join(is_valid_utf8(*location) ? std::string(*location) : percent_encode(*location, PUNCTUATION));
    return target ? std::optional(std::move(*target)) : std::nullopt;
}

HeaderPairs printable_headers_by_name(HeaderPairs headers) {
    // Ranks are taken before any field is dropped, so a name keeps its place even if its first
    // value goes. For the names a, b, a they are a=0 and b=1; the stable sort then gives a, a, b
    // with the two values of a in their old order.
    std::unordered_map<std::string, size_t> first_arrival;
    for (const auto& header : headers)
        first_arrival.try_emplace(header.first, first_arrival.size());
    std::erase_if(headers, [](const auto& header) {
        return !std::ranges::all_of(header.second, [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
    });
    std::ranges::stable_sort(headers, {}, [&](const auto& header) { return first_arrival.at(header.first); });
    return headers;
}

std::vector<ResponseCookie> collect_set_cookies(const HeaderPairs& headers) {
    std::vector<ResponseCookie> cookies;
    for (const auto& [name, value] : headers) {
        if (auto parsed = name == "set-cookie" ? parse_set_cookie(value) : std::nullopt)
            cookies.push_back(std::move(parsed->cookie));
    }
    return cookies;
}

} // namespace

RequestChain::RequestChain(const HttpRequest& request, const HttpOptions& options, Transport& transport)
    : request_(request), options_(options), transport_(transport), method_(request.method), body_(request.body) {
    // The deadline is set once for the whole chain, so redirects use up the same time.
    if (options.timeout)
        deadline_ = std::chrono::steady_clock::now() + *options.timeout;
    for (const auto& header : options.default_headers) {
        if (!find_header(request.headers, header.first))
            headers_.push_back(header);
    }
    headers_.insert(headers_.end(), request.headers.begin(), request.headers.end());
    // A length that is not the body's would let a script pass off the rest as a second request.
    remove_headers(headers_, {"content-length", "transfer-encoding"});
}

HttpResult<RequestChain::Step> RequestChain::start() {
    // The merged headers are checked, defaults included. Redirects only remove headers or change
    // the method to GET, so one check is enough.
    TRY(validate(method_, headers_));
    auto url = Url::parse(request_.url);
    if (!url)
        return fail_http(HttpErrorKind::Other, "invalid URL: {}", url.error().message);
    return hop_to(std::move(*url));
}

HttpResult<RequestChain::Step> RequestChain::follow(HopResponse response) {
    // Cookies are stored under the URL that answered, and before any redirect is followed, so that
    // the next hop can already send them. A login that sets a cookie and redirects depends on
    // this.
    for (const auto& [name, value] : response.headers) {
        if (options_.jar && name == "set-cookie")
            options_.jar->store(*url_, value);
    }

    auto target = options_.max_redirects ? redirect_target(*url_, response.status, response.headers) : std::nullopt;
    if (!target) {
        // Read before the headers are moved and filtered, so a cookie with bytes outside ASCII
        // still reaches the parser. Only the last response's cookies are listed; those of earlier
        // hops go to the jar alone.
        auto cookies = collect_set_cookies(response.headers);
        return HttpResponse{response.status, url_->to_string(), printable_headers_by_name(std::move(response.headers)),
                            std::move(cookies), std::move(response.body)};
    }
    // With a limit of 2, the third redirect raises the count to 3 and fails. A limit of 0 fails on
    // the first, whereas no limit at all returns it as a response.
    if (++redirects_ > *options_.max_redirects)
        return fail_http(HttpErrorKind::Redirects, "too many redirects");
    // This must run before hop_to(), which overwrites the URL that the origins are compared with.
    rewrite_for_redirect(response.status, *target);
    return hop_to(std::move(*target));
}

// As in section 4.4 of the Fetch Standard.
void RequestChain::rewrite_for_redirect(uint16_t status, const Url& target) {
    // A 303 turns everything but GET and HEAD into GET, a 301 or 302 only POST; 307 and 308 keep
    // method and body. So PUT stays PUT after a 302 but becomes GET after a 303.
    if (status == 303 ? !is_one_of(method_, {"GET", "HEAD"}) : status < 303 && method_ == "POST") {
        method_ = "GET";
        body_.reset();
        remove_headers(headers_, {"content-encoding", "content-language", "content-location", "content-type"});
    }
    // Credentials meant for one origin must not reach another. They stay removed even if a later
    // redirect leads back, and with the Cookie header gone the jar supplies cookies again.
    if (target.origin() != url_->origin())
        remove_headers(headers_, {"authorization", "cookie", "host", "proxy-authorization"});
}

HttpResult<RequestChain::Step> RequestChain::hop_to(Url url) {
    if (!url.is_http())
        return fail_http(HttpErrorKind::Other, "unsupported URL scheme `{}`", url.scheme());
    // The caller's check comes before name resolution, so a refused URL does not even cause a
    // lookup.
    if (auto allowed = options_.check_hop ? options_.check_hop(url) : Result<>(); !allowed)
        return fail_http(HttpErrorKind::HopRefused, "{}", allowed.error().message);
    auto addresses = TRY(checked_addresses(url));
    // Checked after resolution, which may have used up the time that was left. A timeout of zero
    // ends here with nothing sent.
    if (deadline_ && *deadline_ <= std::chrono::steady_clock::now())
        return timed_out(url.host());

    // A copy, so that the jar's cookies for this URL do not stick to the next hop. A Cookie header
    // from the caller or the defaults takes the jar's place.
    HeaderPairs headers = headers_;
    if (options_.jar && !find_header(headers, "cookie")) {
        if (std::string cookies = options_.jar->cookie_header(url); !cookies.empty())
            headers.emplace_back("Cookie", std::move(cookies));
    }
    // The same test as in follow() decides what is a redirect, so a body is skipped only where it
    // would be thrown away. The URL is captured by value because it is moved into the hop below;
    // the options are captured by reference and must outlive the transfer.
    auto wants_body = [&options = options_, url](uint16_t status, const HeaderPairs& response_headers) {
        return !(options.max_redirects && redirect_target(url, status, response_headers)) &&
               !(options.skips_body && options.skips_body(status));
    };
    url_ = url;
    return Hop{
        method_,           std::move(url),        std::move(headers), body_,          std::move(addresses), deadline_,
        options_.body_cap, std::move(wants_body), options_.body_kept, request_.memory};
}

/// The addresses that the hop must keep to; none when the guard is off or the host is itself an address.
HttpResult<std::vector<IpAddress>> RequestChain::checked_addresses(const Url& url) {
    if (!options_.guarded)
        return {};
    const auto literal = IpAddress::parse(url.host());
    auto addresses = literal ? std::vector{*literal} : TRY(transport_.resolve(std::string(url.host()), deadline_));
    // One blocked address among several refuses the whole host, since the connection might use any
    // of them.
    for (const IpAddress& address : addresses) {
        if (auto allowed = check_address(url.host(), address); !allowed)
            return fail_http(HttpErrorKind::Guard, "{}", allowed.error().message);
    }
    if (literal)
        addresses.clear();
    return addresses;
}

} // namespace mavo::net
