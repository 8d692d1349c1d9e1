#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mavo::test {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct SiteRequest {
    std::string method;
    /// The path and the query, as sent.
    std::string target;
    HeaderPairs headers;
    std::string body;

    /// The first header of that name in any letter case, or an empty text.
    std::string header(std::string_view name) const;
};

struct SiteResponse {
    int status = 200;
    std::string type = "text/html; charset=utf-8";
    HeaderPairs headers;
    std::string body;
    /// Sends the body again and again, in chunks, until the client hangs up.
    bool endless = false;
};

/// A web server on a free loopback port. A path without a route answers 404.
class Site {
public:
    using Handler = std::function<SiteResponse(const SiteRequest&)>;

    Site();
    ~Site();

    /// Answers every method at `path`, whatever the query, in place of any earlier route. Handlers run on the server's
    /// threads.
    void route(const std::string& path, Handler handler);
    void serve(const std::string& path, SiteResponse response);
    /// Serves an HTML page and returns its URL.
    std::string page(const std::string& path, std::string html);

    int port() const;
    std::string url(std::string_view path = "/") const;
    /// Every request so far, in order.
    std::vector<SiteRequest> requests() const;
    /// From here on, connections are refused.
    void stop();

private:
    struct Server;
    std::unique_ptr<Server> server_;
};

} // namespace mavo::test
