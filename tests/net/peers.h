#pragma once

#include "base/file.h"
#include "net/http_client.h"
#include "support/process.h"
#include "support/site.h"

#include <map>
#include <mutex>
#include <thread>

// What the client is tested against, beside `Site`.
namespace mavo::test {

/// Answers every request with the same bytes, well-formed or not, and never closes a connection.
class RawServer {
public:
    explicit RawServer(std::string answer);
    ~RawServer();

    std::string url() const;
    /// The bytes of the last request, as far as they had arrived with its head.
    std::string last_request() const;

private:
    void serve(const std::string& answer);

    FileDescriptor listener_;
    mutable std::mutex mutex_;
    std::string last_request_;
    std::thread thread_;
};

/// A loopback port that was free a moment ago.
int free_port();
/// Waits until a program that has just been started listens there.
void await_port(int port);

/// Sets a variable of this process for as long as it lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value);
    ~ScopedVariable();

private:
    const char* name_;
    std::optional<std::string> before_;
};

/// The network, except that names resolve as `names` says.
class TransportWithNames final : public net::Transport {
public:
    explicit TransportWithNames(std::map<std::string, Words> names) : names_(std::move(names)) {}

    net::HttpResult<std::vector<net::IpAddress>> resolve(const std::string& name, net::Deadline) override;
    void exchange(std::vector<net::Hop> hops, const OnAnswer& on_answer) override {
        network_->exchange(std::move(hops), on_answer);
    }

private:
    std::map<std::string, Words> names_;
    std::shared_ptr<net::Transport> network_ = net::make_network_transport();
};

inline SiteResponse redirect(int status, std::string location) {
    return {.status = status, .headers = {{"Location", std::move(location)}}};
}

/// The body of a response or the message of a failure, so that an unexpected failure explains itself.
inline std::string text_of(const net::HttpResult<>& result) {
    return result ? result->body : result.error().message;
}

inline std::optional<net::HttpErrorKind> failure_of(const net::HttpResult<>& result) {
    return result ? std::nullopt : std::optional(result.error().kind);
}

} // namespace mavo::test
