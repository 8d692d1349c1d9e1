#include "peers.h"

#include "base/environment.h"
#include "support/sockets.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

namespace mavo::test {

namespace {

sockaddr_in loopback(int port) {
    return {AF_INET, htons(static_cast<uint16_t>(port)), {htonl(INADDR_LOOPBACK)}};
}

FileDescriptor open_socket() {
    return FileDescriptor(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

/// The settings of whoever runs the tests must not steer the client.
class WithoutNetworkSettings : public testing::Environment {
    void SetUp() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY", "MAVO_BLOCK_PRIVATE_NETWORKS"})
            unsetenv(name);
    }
};
// Registered during static initialization, before any test runs; GoogleTest takes ownership of the
// object and deletes it.
const auto* const ENVIRONMENT = testing::AddGlobalTestEnvironment(new WithoutNetworkSettings);

} // namespace

// Members start in the order the class declares them, so thread_, declared last, begins only when
// the listener, mutex and string it uses exist.
RawServer::RawServer(std::string answer)
    : listener_(listen_on_any_port()), thread_([this, answer = std::move(answer)] { serve(answer); }) {}

RawServer::~RawServer() {
    // Makes the blocked accept4 fail, which ends the loop in serve; without it the join would wait
    // forever.
    shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
}

void RawServer::serve(const std::string& answer) {
    std::vector<FileDescriptor> connections;
    for (int peer = 0; (peer = accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        connections.emplace_back(peer);
        std::string request;
        char buffer[4096];
        // Stops at the blank line that ends the head, or when the peer closes or fails; the answer
        // is sent in either case.
        for (ssize_t size = 0; !request.contains("\r\n\r\n") && (size = recv(peer, buffer, sizeof buffer, 0)) > 0;)
            request.append(buffer, static_cast<size_t>(size));
        {
            // Stored before the answer goes out, so a test that has its answer finds the matching
            // request here.
            const std::lock_guard lock(mutex_);
            last_request_ = request;
        }
        send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
}

std::string RawServer::url() const {
    return fmt::format("http://127.0.0.1:{}/", port_of(listener_));
}

std::string RawServer::last_request() const {
    const std::lock_guard lock(mutex_);
    return last_request_;
}

int free_port() {
    return port_of(listen_on_any_port());
}

void await_port(int port) {
    const sockaddr_in address = loopback(port);
    // At 10 ms a try this waits about 30 seconds before it throws. Each try needs a new socket,
    // which closes at the end of the condition.
    for (int attempt = 0; attempt < 3000; ++attempt) {
        if (connect(open_socket().get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("nothing came to listen on the port");
}

// Keeps only the pointer to the name, so that string must outlive the object.
ScopedVariable::ScopedVariable(const char* name, const std::string& value)
    : name_(name), before_(environment_variable(name)) {
    setenv(name, value.c_str(), 1);
}

ScopedVariable::~ScopedVariable() {
    if (before_)
        setenv(name_, before_->c_str(), 1);
    else
        unsetenv(name_);
}

net::HttpResult<std::vector<net::IpAddress>> TransportWithNames::resolve(const std::string& name, net::Deadline) {
    if (!names_.contains(name))
        return net::lookup_failed(name);
    std::vector<net::IpAddress> addresses;
    for (const std::string& text : names_.at(name))
        addresses.push_back(net::IpAddress::parse(text).value());
    return addresses;
}

} // namespace mavo::test
