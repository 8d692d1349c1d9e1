/*
 * Runs an HTTP server on a thread of its own, so that a test can script the answers its client
 * gets and look at what was asked. Requests on every path go through one `answer`, which records
 * the request, looks up the route and turns the handler's response into the library's. Routes and
 * recorded requests are shared between the test and the server's threads under one mutex. The
 * constructor returns only once the server is running, and stopping joins its thread.
 */
#include "support/site.h"

#include "base/ascii.h"
#include "base/format.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

namespace mavo::test {

struct Site::Server {
    httplib::Server http;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    std::map<std::string, Handler> routes;
    std::vector<SiteRequest> requests;

    void answer(const httplib::Request& in, httplib::Response& out, const httplib::ContentReader* reader) {
        // Copied before the erasures below, so handlers and `requests()` still see the
        // Content-Type and Accept-Encoding that the client sent.
        SiteRequest request{in.method, in.target, {in.headers.begin(), in.headers.end()}};
        if (reader && (in.has_header("Content-Length") || in.has_header("Transfer-Encoding"))) {
            // Without its type, a multipart body is handed over as it came instead of being taken apart.
            const_cast<httplib::Request&>(in).headers.erase("Content-Type");
            (*reader)([&](const char* bytes, size_t size) {
                request.body.append(bytes, size);
                return true;
            });
        }

        Handler handler = [](const SiteRequest&) { return SiteResponse{.status = 404}; };
        {
            // The handler is copied out and called after the lock is released, so it may itself
            // use `route` or `requests`, and a slow one does not hold up other requests. `in.path`
            // has no query: `/echo?x=1` finds the route `/echo`.
            const std::lock_guard lock(mutex);
            requests.push_back(request);
            if (const auto route = routes.find(in.path); route != routes.end())
                handler = route->second;
        }
        SiteResponse response = handler(request);
        out.status = response.status;
        if (response.endless) {
            out.set_chunked_content_provider(response.type,
                                             [chunk = std::move(response.body)](size_t, httplib::DataSink& sink) {
                                                 return sink.write(chunk.data(), chunk.size());
                                             });
        } else {
            out.body = std::move(response.body);
        }
        out.headers.insert(response.headers.begin(), response.headers.end());
        out.set_header("Content-Type", response.type);
        // The library would compress a text for a client that accepts that, slowly.
        const_cast<httplib::Request&>(in).headers.erase("Accept-Encoding");
    }
};

std::string SiteRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_ascii_case(key, name))
            return value;
    }
    return "";
}

Site::Site() : server_(std::make_unique<Server>()) {
    const httplib::Server::Handler without_body = [this](const auto& in, auto& out) {
        server_->answer(in, out, nullptr);
    };
    const httplib::Server::HandlerWithContentReader with_body = [this](const auto& in, auto& out, const auto& reader) {
        server_->answer(in, out, &reader);
    };
    httplib::Server& http = server_->http;
    http.Get(".*", without_body).Options(".*", without_body).Delete(".*", without_body);
    http.Post(".*", with_body).Put(".*", with_body).Patch(".*", with_body).Delete(".*", with_body);
    http.set_tcp_nodelay(true);
    // Stopping waits for idle connections to time out.
    http.set_keep_alive_max_count(1);

    int listener = -1;
    // Called while `bind_to_any_port` makes the socket, which is how the descriptor reaches the
    // `listen` below.
    http.set_socket_options([&listener](int socket) { listener = socket; });
    server_->port = http.bind_to_any_port("127.0.0.1");
    // The library's queue holds five connections, and a client beyond those tries again only after a second.
    listen(listener, SOMAXCONN);
    server_->thread = std::thread([&http] { http.listen_after_bind(); });
    // The library ignores a stop that comes before the server runs. Without this wait, a Site
    // destroyed at once could join a thread that never ends.
    while (!http.is_running())
        std::this_thread::yield();
}

Site::~Site() {
    stop();
}

void Site::route(const std::string& path, Handler handler) {
    const std::lock_guard lock(server_->mutex);
    server_->routes[path] = std::move(handler);
}

void Site::serve(const std::string& path, SiteResponse response) {
    route(path, [response = std::move(response)](const SiteRequest&) { return response; });
}

std::string Site::page(const std::string& path, std::string html) {
    serve(path, {.body = std::move(html)});
    return url(path);
}

int Site::port() const {
    return server_->port;
}

std::string Site::url(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}{}", port(), path);
}

std::vector<SiteRequest> Site::requests() const {
    const std::lock_guard lock(server_->mutex);
    return server_->requests;
}

// Does nothing the second time, since a joined thread is no longer joinable; a test may thus call
// it before the destructor does.
void Site::stop() {
    if (!server_->thread.joinable())
        return;
    server_->http.stop();
    server_->thread.join();
}

} // namespace mavo::test
