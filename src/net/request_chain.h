#pragma once

#include "net/http_client.h"

#include <variant>

namespace mavo::net {

/// One request of the client on its way through redirects. It decides what each hop carries and whether it may be sent,
/// and leaves the sending to its owner.
class RequestChain {
public:
    /// The hop to send next, or the final response.
    using Step = std::variant<Hop, HttpResponse>;

    /// All three must outlive the chain and its hops. The timeout runs from here.
    RequestChain(const HttpRequest& request, const HttpOptions& options, Transport& transport);

    HttpResult<Step> start();
    /// Takes the response to the last hop.
    HttpResult<Step> follow(HopResponse response);

private:
    HttpResult<Step> hop_to(Url url);
    HttpResult<std::vector<IpAddress>> checked_addresses(const Url& url);
    void rewrite_for_redirect(uint16_t status, const Url& target);

    const HttpRequest& request_;
    const HttpOptions& options_;
    Transport& transport_;
    Deadline deadline_;
    unsigned redirects_ = 0;

    // The request as the redirects so far have left it.
    std::optional<Url> url_;
    std::string method_;
    HeaderPairs headers_;
    std::optional<std::string_view> body_;
};

} // namespace mavo::net
