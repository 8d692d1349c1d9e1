#pragma once

#include "base/url.h"
#include "net/http_message.h"
#include "net/private_network.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mavo::net {

/// None means no limit.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

/// One request as it goes on the wire. Its method and headers have been validated.
struct Hop {
    std::string method;
    Url url;
    HeaderPairs headers;
    /// Lasts until the hop has been answered.
    std::optional<std::string_view> body;
    /// When there are any, the host is reached at these and its name is not looked up.
    std::vector<IpAddress> addresses;
    Deadline deadline;
    size_t body_cap = 0;
    /// Asked, on any thread, once the head is in. When it says no, the response comes with an empty body.
    std::function<bool(uint16_t status, const HeaderPairs& headers)> wants_body;
    /// See `HttpOptions::body_kept`.
    size_t body_kept = SIZE_MAX;
    /// See `HttpRequest::memory`.
    MemoryUnit* memory = nullptr;
};

struct HopResponse {
    uint16_t status = 0;
    /// All of them as they arrived, with lower-case names.
    HeaderPairs headers;
    std::string body;
};

/// All that the HTTP client needs of the network. It follows no redirects and knows no cookies. Any number of threads
/// may use it at once.
class Transport {
public:
    /// Takes the answer to a hop, and may give the hop that is to follow it in the same lane.
    using OnAnswer = std::function<std::optional<Hop>(size_t lane, HttpResult<HopResponse> answer)>;

    virtual ~Transport() = default;

    /// Every address of a host name, in the system's order; at least one.
    virtual HttpResult<std::vector<IpAddress>> resolve(const std::string& name, Deadline deadline) = 0;

    /// Sends the hops side by side, the first in lane 0, and returns when every lane has ended. `on_answer` is called
    /// on this thread.
    virtual void exchange(std::vector<Hop> hops, const OnAnswer& on_answer) = 0;
};

// Two failures that more than one layer reports. `batch` classes a failure by the words in its message.
std::unexpected<HttpError> timed_out(std::string_view host);
std::unexpected<HttpError> lookup_failed(std::string_view host);

/// HTTP/1.1 and HTTP/2 with a pool of connections, the proxies that the environment names, and verified TLS. Nothing is
/// set up before it is needed. `trust_roots`, certificates in PEM form, replaces the system's.
std::shared_ptr<Transport> make_network_transport(std::optional<std::string> trust_roots = std::nullopt);

/// Fails every request without touching the network.
std::shared_ptr<Transport> make_refusing_transport();

} // namespace mavo::net
