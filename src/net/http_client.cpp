/*
 * Runs any number of requests over at most 64 lanes of one transport, and a single request as a
 * list of one. Each lane holds a RequestChain, which turns a request into hops and each answer
 * into the next hop or a result. The transport calls back with a lane number and gets the next hop
 * for that lane, be it a redirect or the start of another request. Results land in the slot of
 * their request, whatever order they finish in.
 */
#include "net/http_client.h"

#include "net/request_chain.h"

namespace mavo::net {

namespace {

/// More than a page has links explored, and far fewer than a process may have sockets.
constexpr size_t MOST_LANES = 64;

/// Feeds a list of requests through the lanes of a transport: when one ends, the next takes over its lane.
class RequestQueue {
public:
    RequestQueue(std::span<const HttpRequest> requests, const HttpOptions& options, Transport& transport)
        : requests_(requests), options_(options), transport_(transport), results_(requests.size()) {}

    std::vector<HttpResult<>> run() && {
        std::vector<Hop> first_hops;
        // A lane's index must equal the position of its first hop, since the transport answers by
        // that number. It does, because the loop ends at the first lane that gets no hop. With 3
        // requests that can be sent, the fourth lane stays idle; with 100, the last 36 wait for a
        // lane.
        while (lanes_.size() < MOST_LANES) {
            auto hop = start_next_request(lanes_.emplace_back());
            if (!hop)
                break;
            first_hops.push_back(std::move(*hop));
        }
        if (!first_hops.empty()) {
            transport_.exchange(std::move(first_hops), [this](size_t lane, HttpResult<HopResponse> answer) {
                return take_answer(lanes_[lane], std::move(answer));
            });
        }
        return std::move(results_);
    }

private:
    struct Lane {
        size_t request = 0;
        std::optional<RequestChain> chain;
    };

    /// The hop to send, or none when the step has settled the lane's request.
    std::optional<Hop> settle(const Lane& lane, HttpResult<RequestChain::Step> step) {
        if (!step)
            results_[lane.request] = std::unexpected(std::move(step.error()));
        else if (auto* response = std::get_if<HttpResponse>(&*step))
            results_[lane.request] = std::move(*response);
        else
            return std::get<Hop>(std::move(*step));
        return std::nullopt;
    }

    std::optional<Hop> start_next_request(Lane& lane) {
        // A request that fails before it sends anything, such as one with an invalid URL, is
        // settled at once, and the same lane tries the next. The chain is built only here, which
        // is when the request's timeout starts to run.
        while (started_ < requests_.size()) {
            lane.request = started_++;
            if (auto hop = settle(lane, lane.chain.emplace(requests_[lane.request], options_, transport_).start()))
                return hop;
        }
        return std::nullopt;
    }

    std::optional<Hop> take_answer(Lane& lane, HttpResult<HopResponse> answer) {
        auto hop = settle(lane, answer ? lane.chain->follow(std::move(*answer)) : std::unexpected(answer.error()));
        return hop ? std::move(hop) : start_next_request(lane);
    }

    std::span<const HttpRequest> requests_;
    const HttpOptions& options_;
    Transport& transport_;
    std::vector<HttpResult<>> results_;
    std::vector<Lane> lanes_;
    size_t started_ = 0;
};

} // namespace

HttpClient::HttpClient(HttpOptions options, std::shared_ptr<Transport> transport)
    : options_(std::move(options)), transport_(std::move(transport)) {}

HttpResult<> HttpClient::send(const HttpRequest& request) const {
    return std::move(send_all({&request, 1}).front());
}

std::vector<HttpResult<>> HttpClient::send_all(std::span<const HttpRequest> requests) const {
    return RequestQueue(requests, options_, *transport_).run();
}

} // namespace mavo::net
