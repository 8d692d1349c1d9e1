#pragma once

#include "net/cookie_jar.h"
#include "net/http_message.h"
#include "net/private_network.h"
#include "net/transport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace mavo::net {

struct HttpOptions {
    /// One redirect more than this fails the request. With none, a redirect is a response like any other.
    std::optional<unsigned> max_redirects = 20;
    /// Without one, no cookies are kept or sent.
    std::shared_ptr<CookieJar> jar;
    /// Sent unless the request has a header of that name. Accept and Accept-Encoding need not be listed.
    HeaderPairs default_headers;
    /// For all the hops of one request and its body. None means no limit; zero has already passed.
    std::optional<std::chrono::milliseconds> timeout;
    /// In decoded bytes.
    size_t body_cap = size_t{256} << 20;
    /// In decoded bytes, and no more than `body_cap`: once the body holds this many, the transfer ends and the response
    /// comes with them, as a body cut after it arrived would. A declared length past `body_cap` is still refused.
    size_t body_kept = SIZE_MAX;
    /// Responses whose status this accepts come with an empty body, however large the real one is.
    std::function<bool(uint16_t status)> skips_body;
    /// Sees the URL of the request and of each redirect before anything is sent there. A failure ends the request.
    std::function<Result<>(const Url&)> check_hop;
    /// Refuses every hop whose host is, or resolves to, a blocked address, even where a proxy would carry it.
    bool guarded = private_networks_blocked();
};

/// A blocking HTTP client for any number of threads. Copies share the connections and the jar.
class HttpClient {
public:
    explicit HttpClient(HttpOptions options, std::shared_ptr<Transport> transport = make_network_transport());

    const HttpOptions& options() const { return options_; }
    /// A client with other options on the same connections.
    HttpClient with_options(HttpOptions options) const { return HttpClient(std::move(options), transport_); }

    HttpResult<> send(const HttpRequest& request) const;
    HttpResult<> get(std::string url) const { return send({.url = std::move(url)}); }

    /// Sends any number of requests, many at a time and on this thread alone. The results are in the order of the
    /// requests, and the timeout of each runs from when its turn comes.
    std::vector<HttpResult<>> send_all(std::span<const HttpRequest> requests) const;

private:
    HttpOptions options_;
    std::shared_ptr<Transport> transport_;
};

} // namespace mavo::net
