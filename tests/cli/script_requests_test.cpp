#include "base/text.h"
#include "support/json.h"
#include "support/process.h"
#include "support/site.h"
#include "support/sockets.h"

#include <gmock/gmock.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

// What the requests of page script come to through the verbs that wait for a page.
namespace mavo::test {
namespace {

using namespace std::chrono_literals;

/// A timer fetches `/fast`, whose answer adds `#x`, then `/slow`, which answers only once the test is over.
class FastAndSlow {
public:
    FastAndSlow() {
        site_.route("/fast", [](const SiteRequest&) {
            std::this_thread::sleep_for(500ms);
            return SiteResponse{200, "text/plain", {}, "fast"};
        });
        site_.route("/slow", [this](const SiteRequest&) {
            for (int turn = 0; turn < 4000 && !over_; ++turn)
                std::this_thread::sleep_for(10ms);
            return SiteResponse{200, "text/plain", {}, "slow"};
        });
        url_ = site_.page("/", "<p>page</p><script>setTimeout(() => {"
                               "fetch('/fast').then(() => { const x = document.createElement('b'); x.id = 'x';"
                               "document.body.append(x) }); fetch('/slow') }, 100)</script>");
    }
    ~FastAndSlow() { over_ = true; }

    const std::string& url() const { return url_; }

private:
    std::atomic<bool> over_ = false;
    Site site_;
    std::string url_;
};

TEST(ScriptRequests, AWaitDeliversTheAnswersThatCameBeforeItsTimeoutAndFailsOnlyTheOthers) {
    const FastAndSlow pages;
    const Outcome waited = run_mavo({"wait", pages.url(), "--selector-exists", "#x", "--timeout", "2s"});
    EXPECT_EQ(waited.status, 0) << waited;
    EXPECT_EQ(waited.json()["ok"], true) << waited;

    // In the server, the wait sees it too, and the page keeps it.
    const std::string requests = fmt::format(
        R"({{"jsonrpc":"2.0","id":1,"method":"open","params":{{"url":"{}"}}}})"
        "\n"
        R"({{"jsonrpc":"2.0","id":2,"method":"wait","params":{{"selector_exists":"#x","timeout_ms":2000}}}})"
        "\n"
        R"({{"jsonrpc":"2.0","id":3,"method":"eval","params":{{"js":"document.querySelectorAll('#x').length"}}}})"
        "\n",
        pages.url());
    const Outcome served = run_mavo({"serve"}, {.input = requests});
    ASSERT_EQ(served.status, 0) << served;
    std::map<int, Json> results;
    for (const std::string_view line : split(served.out, '\n')) {
        const Json response = parse_json(line).value_or(Json());
        if (response.contains("id"))
            results[response["id"].get<int>()] = response.value("result", Json());
    }
    EXPECT_EQ(results[2]["ok"], true) << served;
    EXPECT_EQ(results[3]["value"], 1) << served;
}

/// A loopback server that notes the request line of whatever reaches it, whatever its method, and answers "ok".
class RequestLines {
public:
    RequestLines() : listener_(listen_on_any_port()), thread_([this] { serve(); }) {}
    ~RequestLines() {
        over_ = true;
        thread_.join();
    }

    std::string url(std::string_view path) const {
        return fmt::format("http://127.0.0.1:{}{}", port_of(listener_), path);
    }
    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void serve() {
        while (!over_) {
            pollfd ready{listener_.get(), POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0)
                continue;
            const FileDescriptor connection(accept(listener_.get(), nullptr, nullptr));
            std::string head;
            char bytes[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t size = read(connection.get(), bytes, sizeof bytes);
                if (size <= 0)
                    break;
                head.append(bytes, static_cast<size_t>(size));
            }
            {
                const std::lock_guard lock(mutex_);
                lines_.push_back(head.substr(0, head.find("\r\n")));
            }
            constexpr std::string_view ANSWER = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            (void)!write(connection.get(), ANSWER.data(), ANSWER.size());
        }
    }

    FileDescriptor listener_;
    std::atomic<bool> over_ = false;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

TEST(ScriptRequests, NoneOfConnectTraceAndTrackLeavesThePageInAnyCase) {
    const RequestLines server;
    Site site;
    const std::string url = site.page("/", fmt::format(R"(<title>t</title><script>
            const target = '{}', refused = [];
            for (const method of ['CONNECT', 'trace', 'Track']) {{
                try {{ new XMLHttpRequest().open(method, target + '?xhr') }} catch (error) {{ refused.push(error.name) }}
                refused.push(fetch(target + '?fetch', {{method}}).then(() => 'sent', error => error.name));
            }}
            const x = new XMLHttpRequest();
            x.open('PUT', target + '?xhr');
            x.send();
            Promise.all([...refused, fetch(target + '?fetch').then(r => r.text())])
                .then(names => {{ document.title = names.join() }});
            </script>)",
                                                       server.url("/sent")));
    const Outcome outcome = run_mavo({"read", "--no-sign", "--js-fetch", "--include", "text", url});
    ASSERT_EQ(outcome.status, 0) << outcome;
    EXPECT_EQ(outcome.json()["title"], "SecurityError,TypeError,SecurityError,TypeError,SecurityError,TypeError,ok")
        << outcome;
    std::vector<std::string> lines = server.lines();
    std::ranges::sort(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"GET /sent?fetch HTTP/1.1", "PUT /sent?xhr HTTP/1.1"}));
}

} // namespace
} // namespace mavo::test
