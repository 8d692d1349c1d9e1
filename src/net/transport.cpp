#include "net/transport.h"

#include "net/curl_loop.h"
#include "net/curl_transfer.h"
#include "net/resolver.h"

namespace mavo::net {

namespace {

class NetworkTransport final : public Transport {
public:
    explicit NetworkTransport(std::optional<std::string> trust_roots) : trust_roots_(std::move(trust_roots)) {}

    HttpResult<std::vector<IpAddress>> resolve(const std::string& name, Deadline deadline) override {
        return resolver_.resolve(name, deadline);
    }

    void exchange(std::vector<Hop> hops, const OnAnswer& on_answer) override {
        CurlLoop::Inbox inbox;
        std::vector<std::optional<CurlTransfer>> lanes(hops.size());
        const auto start = [&](size_t lane, Hop&& hop) {
            loop_.start(lanes[lane].emplace(std::move(hop), trust_roots_, loop_).handle(), inbox, lane);
        };
        for (size_t lane = 0; lane < lanes.size(); ++lane)
            start(lane, std::move(hops[lane]));

        for (size_t busy = lanes.size(); busy > 0;) {
            const auto [lane, code] = loop_.await(inbox);
            if (auto next = on_answer(lane, lanes[lane]->take_answer(code)))
                start(lane, std::move(*next));
            else
                --busy;
        }
    }

private:
    std::optional<std::string> trust_roots_;
    Resolver resolver_;
    CurlLoop loop_;
};

class RefusingTransport final : public Transport {
public:
    HttpResult<std::vector<IpAddress>> resolve(const std::string& name, Deadline) override {
        return lookup_failed(name);
    }

    void exchange(std::vector<Hop> hops, const OnAnswer& on_answer) override {
        for (size_t lane = 0; lane < hops.size(); ++lane) {
            while (on_answer(lane, fail_http(HttpErrorKind::Connection, "connection refused"))) {
            }
        }
    }
};

} // namespace

std::unexpected<HttpError> timed_out(std::string_view host) {
    return fail_http(HttpErrorKind::Timeout, "the request to {} timed out", host);
}

std::unexpected<HttpError> lookup_failed(std::string_view host) {
    return fail_http(HttpErrorKind::NameResolution, "the DNS lookup of {} failed", host);
}

std::shared_ptr<Transport> make_network_transport(std::optional<std::string> trust_roots) {
    return std::make_shared<NetworkTransport>(std::move(trust_roots));
}

std::shared_ptr<Transport> make_refusing_transport() {
    return std::make_shared<RefusingTransport>();
}

} // namespace mavo::net
