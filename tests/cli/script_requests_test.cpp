#include "base/text.h"
#include "support/json.h"
#include "support/process.h"
#include "support/site.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <map>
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

} // namespace
} // namespace mavo::test
