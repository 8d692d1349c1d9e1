#include "base/text.h"
#include "support/json.h"
#include "support/process.h"
#include "support/site.h"

#include <gmock/gmock.h>

namespace mavo::test {
namespace {

using testing::StartsWith;

/// The response lines of a server fed `requests`, after its ready line.
std::vector<std::string> serve(const std::string& requests, int expected_status = 0) {
    const Outcome outcome = run_mavo({"serve"}, {.input = requests});
    EXPECT_EQ(outcome.status, expected_status) << outcome;
    std::vector<std::string> lines;
    for (const std::string_view line : split(outcome.out, '\n')) {
        if (!line.empty())
            lines.emplace_back(line);
    }
    EXPECT_THAT(lines.at(0), StartsWith(R"({"jsonrpc":"2.0","method":"ready","params":{"methods":["open",)"));
    lines.erase(lines.begin());
    return lines;
}

TEST(Serve, AnswersEveryLineInOrderAndGoesOnAfterBadOnes) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"result":"pong"})"},
        {R"({"jsonrpc":"2.0","method":"ping","extra":true})", R"({"jsonrpc":"2.0","id":null,"result":"pong"})"},
        {R"({"jsonrpc":"2.0","id":[1,2],"method":"ping"})", R"({"jsonrpc":"2.0","id":[1,2],"result":"pong"})"},
        {R"({"jsonrpc":"2.0","id":4})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: missing field `method` at line 1 column 24"}})"},
        {R"({"jsonrpc":"2.0","id":4,"method":"ping","id":5})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: duplicate field `id` at line 1 column 46"}})"},
        {R"({"jsonrpc":2.0,"id":4,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: invalid type: floating point `2.0`, expected a string at line 1 column 14"}})"},
        {R"(["2.0",1])",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: invalid length 2, expected struct Request with 4 elements at line 1 column 9"}})"},
        {R"({"jsonrpc":"2.0","id":4,"method":"ping"} x)",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: trailing characters at line 1 column 42"}})"},
        {R"({"jsonrpc":"1.0","id":5,"method":"nope"})",
         R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"`jsonrpc` must be \"2.0\""}})"},
        {R"({"jsonrpc":"2.0","id":6,"method":"Ping"})",
         R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"unknown method `Ping`"}})"},
        {R"({"jsonrpc":"2.0","id":7,"method":"close"})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32603,"message":"bad params: invalid type: null, expected struct CloseParams"}})"},
        {R"({"jsonrpc":"2.0","id":8,"method":"close","params":[]})",
         R"({"jsonrpc":"2.0","id":8,"error":{"code":-32603,"message":"bad params: invalid length 0, expected struct CloseParams with 1 element"}})"},
        {R"({"jsonrpc":"2.0","id":9,"method":"open","params":{"url":5,"explore_links_depth":-1}})",
         R"({"jsonrpc":"2.0","id":9,"error":{"code":-32603,"message":"bad params: invalid value: integer `-1`, expected u8"}})"},
        {R"({"jsonrpc":"2.0","id":10,"method":"open","params":{"url":"plain words"}})",
         R"({"jsonrpc":"2.0","id":10,"error":{"code":-32603,"message":"invalid URL: relative URL without a base"}})"},
        {R"({"jsonrpc":"2.0","id":11,"method":"close","params":{"page_id":"p9"}})",
         R"({"jsonrpc":"2.0","id":11,"result":{"closed":false}})"},
        {R"({"jsonrpc":"2.0","id":12,"method":"eval","params":{"js":"1"}})",
         R"({"jsonrpc":"2.0","id":12,"error":{"code":-32603,"message":"no active page — call `open` first or pass a `page_id`"}})"},
    };
    std::string requests = "\n   \n";
    for (const auto& [request, response] : cases)
        requests += request + "\r\n";
    requests.pop_back();
    requests.pop_back();
    const std::vector<std::string> lines = serve(requests);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], cases[i].second) << cases[i].first;

    const std::vector<std::string> garbage = serve("not json\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    EXPECT_THAT(garbage.at(0),
                StartsWith(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: )"));
    EXPECT_EQ(garbage.at(1), R"({"jsonrpc":"2.0","id":1,"result":"pong"})");

    EXPECT_EQ(serve("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n\xff\n", 1).size(), 1u);
}

TEST(Serve, KeepsPagesOpenAsNumberedSessions) {
    Site site;
    const std::string url = site.page("/", "<title>Counter</title><h1>A</h1><script>globalThis.n = 41</script>");
    const auto request = [](int id, std::string_view method, const std::string& params) {
        return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}","params":{}}})", id, method, params) + "\n";
    };
    const std::string open = request(1, "open", R"({"url":")" + url + R"("})");
    const std::vector<std::string> lines = serve(
        open + open + request(3, "eval", R"({"js":"++globalThis.n"})") +
        request(4, "eval", R"(["globalThis.n","p1"])") + request(5, "close", R"({"page_id":"p2"})") +
        request(6, "eval", R"({"js":"1"})") + request(7, "navigate", R"({"url":")" + url + R"(","page_id":"p1"})") +
        request(8, "eval", R"({"js":"globalThis.n","page_id":"p1"})") + request(9, "close", R"(["p1"])") +
        request(10, "eval", R"({"js":"1","page_id":"p1"})") + open);
    ASSERT_EQ(lines.size(), 11u);
    const auto result = [&](size_t i) {
        const Json response = parse_json(lines[i]).value();
        EXPECT_TRUE(response.contains("result")) << lines[i];
        return response.value("result", Json());
    };
    const Json first = result(0);
    EXPECT_EQ(first.at("page_id"), "p1");
    EXPECT_EQ(first.at("partial_reason"), "ok");
    EXPECT_EQ(first.at("plat_hash"), result(1).at("plat_hash"));
    EXPECT_EQ(result(1).at("page_id"), "p2");
    EXPECT_EQ(result(2).at("value"), 42);
    EXPECT_EQ(result(3).at("value"), 41);
    EXPECT_EQ(lines[4], R"({"jsonrpc":"2.0","id":5,"result":{"closed":true}})");
    EXPECT_THAT(lines[5], testing::HasSubstr("no active page"));
    // The realm stays: the new document's scripts run in it again.
    const Json navigated = result(6);
    EXPECT_EQ(navigated.at("page_id"), "p1");
    EXPECT_EQ(navigated.at("scripts").at("executed"), 1);
    EXPECT_EQ(result(7).at("value"), 41);
    EXPECT_EQ(lines[9], R"({"jsonrpc":"2.0","id":10,"error":{"code":-32603,"message":"no page_id `p1`"}})");
    EXPECT_EQ(result(10).at("page_id"), "p3");
}

} // namespace
} // namespace mavo::test
