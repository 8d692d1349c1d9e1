#include "net/curl_transfer.h"

#include "base/ascii.h"
#include "base/environment.h"
#include "base/number.h"
#include "base/process_memory.h"
#include "base/text.h"
#include "net/curl_loop.h"
#include "net/trust_roots.h"

#include <algorithm>
#include <system_error>

namespace mavo::net {

namespace {

/// Reading an unwanted body of up to this size is cheaper than giving up the connection.
constexpr uint64_t LARGEST_DRAINED_BODY = 16 << 10;
/// How far a Content-Length is trusted before the bytes are there.
constexpr uint64_t LARGEST_RESERVATION = 16 << 20;
/// A body of this size is a large document, whose tree and page will take hundreds of megabytes.
constexpr size_t LARGE_BODY = 4 << 20;
/// Past this, a body is given room for all that it may hold at once, where doubling would hold the old buffer beside
/// one of twice its size.
constexpr size_t DOUBLED_UP_TO = size_t{16} << 20;
/// An old buffer this large goes back to the system at once: the allocator would keep it a while for reuse, beside the
/// new one, which no smaller step of the body can use.
constexpr size_t GIVEN_BACK_FROM = size_t{16} << 20;

/// The proxy that the environment names for a URL's scheme, or an empty text. libcurl then applies `no_proxy`.
std::string proxy_for(const Url& url) {
    const bool secure = url.scheme() == "https";
    for (const char* name :
         {secure ? "https_proxy" : "http_proxy", secure ? "HTTPS_PROXY" : "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        // Under CGI, this variable is the Proxy header of somebody else's request.
        if (std::string_view(name) == "HTTP_PROXY" && environment_variable("REQUEST_METHOD"))
            continue;
        if (auto proxy = environment_variable(name); proxy && !proxy->empty())
            return std::move(*proxy);
    }
    return "";
}

/// "host:port:address,address", which takes the place of a lookup.
std::string pinned_entry(const Url& url, const std::vector<IpAddress>& addresses) {
    std::vector<std::string> texts;
    texts.reserve(addresses.size());
    for (const IpAddress& address : addresses)
        texts.push_back(address.is_v6 ? fmt::format("[{}]", address.to_string()) : address.to_string());
    return fmt::format("{}:{}:{}", url.host(), url.port_or_default().value_or(0), join(texts, ","));
}

void append(curl_slist*& list, const std::string& line) {
    list = curl_slist_append(list, line.c_str());
}

template <bool (CurlTransfer::*Receive)(std::string_view)>
size_t forward_bytes(char* bytes, size_t, size_t size, void* transfer) noexcept {
    return (static_cast<CurlTransfer*>(transfer)->*Receive)({bytes, size}) ? size : CURL_WRITEFUNC_ERROR;
}

long read_info(CURL* handle, CURLINFO info) {
    long value = 0;
    curl_easy_getinfo(handle, info, &value);
    return value;
}

} // namespace

CurlTransfer::CurlTransfer(Hop hop, const std::optional<std::string>& trust_roots, CurlLoop& loop)
    : hop_(std::move(hop)), loop_(loop), memory_(hop_.memory ? *hop_.memory : own_memory_) {
    initialize_curl();
    handle_ = curl_easy_init();
    set_target(trust_roots);
    set_message();

    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &forward_bytes<&CurlTransfer::receive_header_line>);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &forward_bytes<&CurlTransfer::receive_body>);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    if (hop_.deadline) {
        // To libcurl, 0 would mean no limit.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*hop_.deadline - std::chrono::steady_clock::now());
        curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, std::max<long>(left.count(), 1));
    }
}

CurlTransfer::~CurlTransfer() {
    loop_.clean_up(handle_);
    curl_slist_free_all(header_lines_);
    curl_slist_free_all(pinned_addresses_);
    memory_.give_back(drawn_);
}

void CurlTransfer::set_target(const std::optional<std::string>& trust_roots) {
    const Url& url = hop_.url;
    curl_easy_setopt(handle_, CURLOPT_URL, std::string(url.href().substr(0, url.href().find('#'))).c_str());
    curl_easy_setopt(handle_, CURLOPT_PATH_AS_IS, 1L);
    if (!hop_.addresses.empty()) {
        append(pinned_addresses_, pinned_entry(url, hop_.addresses));
        curl_easy_setopt(handle_, CURLOPT_RESOLVE, pinned_addresses_);
    }

    const std::string proxy = proxy_for(url);
    curl_easy_setopt(handle_, CURLOPT_PROXY, proxy.c_str());
    if (url.scheme() == "https" || starts_with_ignoring_ascii_case(proxy, "https:")) {
        set_trust_roots(handle_, trust_roots);
        // Requests that start together wait to see whether the first one's connection can carry them all.
        curl_easy_setopt(handle_, CURLOPT_PIPEWAIT, 1L);
    }
}

void CurlTransfer::set_message() {
    if (hop_.method == "HEAD") {
        curl_easy_setopt(handle_, CURLOPT_NOBODY, 1L);
    } else if (hop_.body || is_one_of(hop_.method, {"POST", "PUT", "PATCH"})) {
        // Servers expect a length with these three methods, even when it is 0.
        const std::string_view body = hop_.body.value_or("");
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): libcurl reads the size set just above.
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body.data());
    }
    curl_easy_setopt(handle_, CURLOPT_CUSTOMREQUEST, hop_.method.c_str());
    curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, "gzip, br");

    // To libcurl, "Name;" is a header with an empty value, and "Name:" takes away one that it would add.
    for (const auto& [name, value] : hop_.headers) {
        const std::string_view trimmed = trim_ascii_whitespace(value);
        append(header_lines_, trimmed.empty() ? name + ";" : fmt::format("{}: {}", name, trimmed));
    }
    for (const std::string name : {"Content-Type", "Expect"}) {
        if (!find_header(hop_.headers, name))
            append(header_lines_, name + ":");
    }
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, header_lines_);
}

bool CurlTransfer::receive_header_line(std::string_view line) {
    // What comes after the head is a trailer.
    if (reading_ != Reading::Head)
        return true;
    if (trim_ascii_whitespace(line).empty())
        return finish_head();
    if (const auto field = split_once(line, ':'); field && is_http_token(field->first))
        response_.headers.emplace_back(ascii_lowercase(field->first), trim_ascii_whitespace(field->second));
    return true;
}

bool CurlTransfer::finish_head() {
    const auto status = response_.status = static_cast<uint16_t>(read_info(handle_, CURLINFO_RESPONSE_CODE));
    if (status < 200 && status != 101) {
        // An interim response: the real one follows.
        response_.headers.clear();
        return true;
    }

    const auto length = parse_u64(find_header(response_.headers, "content-length").value_or(""));
    if (hop_.wants_body && !hop_.wants_body(status, response_.headers)) {
        reading_ = Reading::UnwantedBody;
        return length && *length <= LARGEST_DRAINED_BODY;
    }
    reading_ = Reading::Body;
    const bool has_body = hop_.method != "HEAD" && status != 204 && status != 304;
    if (!length || !has_body || find_header(response_.headers, "content-encoding"))
        return true;
    if (*length > hop_.body_cap)
        return refuse_size(*length);
    if (!grow_body(std::min({*length, LARGEST_RESERVATION, uint64_t{hop_.body_kept}})))
        return refuse_memory();
    // libcurl delivers no more than the declared length of a body that is not encoded.
    largest_body_ = *length;
    return true;
}

bool CurlTransfer::receive_body(std::string_view bytes) {
    if (reading_ == Reading::UnwantedBody)
        return true;
    // From here on the process takes huge pages, as the parse of such a document would make it: the body's own
    // pages then cost one fault in 512, as do the tree's and the page's after it.
    if (response_.body.size() < LARGE_BODY && response_.body.size() + bytes.size() >= LARGE_BODY)
        allow_huge_pages(true);
    // Decoded bytes come here too, a few kilobytes at a time, so the body holds at most its cap.
    const size_t largest = std::min<uint64_t>(largest_body_.value_or(hop_.body_cap), hop_.body_kept);
    const size_t room = hop_.body_kept - response_.body.size();
    const bool keeps_all = hop_.body_kept <= hop_.body_cap && bytes.size() >= room;
    if (keeps_all)
        bytes = bytes.substr(0, room);
    else if (bytes.size() > hop_.body_cap - response_.body.size())
        return refuse_size(std::nullopt);

    std::string& body = response_.body;
    if (const size_t needed = body.size() + bytes.size(); needed > body.capacity()) {
        const size_t step = needed > DOUBLED_UP_TO ? largest : 2 * body.capacity();
        if (!grow_body(std::max(needed, std::min(step, largest))))
            return refuse_memory();
    }
    body.append(bytes);
    if (keeps_all)
        reading_ = Reading::BodyKept;
    return !keeps_all;
}

bool CurlTransfer::grow_body(size_t capacity) {
    // The headroom that the account keeps holds a small buffer.
    const size_t drawing = capacity > MemoryAccount::UNWEIGHED_BUFFER ? capacity : 0;
    if (drawing > 0 && !memory_.draw(drawing))
        return false;
    // Reserving in place would give twice the old capacity for any less than that, past what was drawn.
    std::string grown;
    grown.reserve(capacity);
    grown.append(response_.body);
    response_.body.swap(grown);
    // Under a limit on the address space the buffer is held as it is mapped; otherwise as it fills, and it counts in
    // full beside what the process holds until it is handed on.
    if (address_space_limited())
        memory_.placed(drawing);
    if (grown.capacity() >= GIVEN_BACK_FROM) {
        std::string().swap(grown);
        give_back_freed_memory();
    }
    memory_.give_back(std::exchange(drawn_, drawing));
    return true;
}

void CurlTransfer::hand_on_body() {
    memory_.placed(drawn_);
    if (&memory_ == &own_memory_ && drawn_ > 0) {
        // Measured while it is still drawn, the body is weighed all along: from then on, as what the process holds.
        memory_.account().measure();
        memory_.give_back(drawn_);
    }
    drawn_ = 0;
}

bool CurlTransfer::refuse_size(std::optional<uint64_t> declared_size) {
    body_error_ = HttpError{
        .kind = HttpErrorKind::BodyTooLarge,
        .message =
            fmt::format("the response of {} is too large: its body exceeds {} bytes", hop_.url.host(), hop_.body_cap),
        .declared_size = declared_size,
    };
    return false;
}

bool CurlTransfer::refuse_memory() {
    body_error_ = HttpError{
        .kind = HttpErrorKind::OutOfMemory,
        .message = fmt::format("no room for the response of {}: {}", hop_.url.host(), memory_.account().holders()),
    };
    return false;
}

HttpResult<HopResponse> CurlTransfer::take_answer(CURLcode code) {
    if (code == CURLE_OK || reading_ == Reading::UnwantedBody || reading_ == Reading::BodyKept) {
        hand_on_body();
        return std::move(response_);
    }
    HttpError error = body_error_ ? *body_error_ : describe_failure(code);
    error.in_body = reading_ == Reading::Body;
    return std::unexpected(std::move(error));
}

// libcurl's own detailed texts hold durations, which would end up in hashed step reports.
HttpError CurlTransfer::describe_failure(CURLcode code) const {
    const std::string_view host = hop_.url.host();
    const std::string_view reason = curl_easy_strerror(code);
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return timed_out(host).error();
    case CURLE_COULDNT_RESOLVE_HOST: return lookup_failed(host).error();
    case CURLE_COULDNT_RESOLVE_PROXY: return lookup_failed("the proxy").error();
    case CURLE_COULDNT_CONNECT: {
        const auto number = static_cast<int>(read_info(handle_, CURLINFO_OS_ERRNO));
        return {HttpErrorKind::Connection,
                fmt::format("cannot connect to {}{}: {}",
                            read_info(handle_, CURLINFO_USED_PROXY) ? "the proxy for " : "", host,
                            ascii_lowercase(number != 0 ? std::generic_category().message(number) : reason))};
    }
    case CURLE_PROXY: return {HttpErrorKind::Connection, fmt::format("the proxy did not connect to {}", host)};
    case CURLE_PEER_FAILED_VERIFICATION:
        return {HttpErrorKind::Tls, fmt::format("the TLS certificate of {} is not trusted", host)};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
        return {HttpErrorKind::Tls, fmt::format("the TLS handshake with {} failed: {}", host, reason)};
    default: return {HttpErrorKind::Other, fmt::format("the request to {} failed: {}", host, reason)};
    }
}

} // namespace mavo::net
