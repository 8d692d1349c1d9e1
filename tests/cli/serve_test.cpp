#include "base/text.h"
#include "cli/fetch.h"
#include "cli/serve/server.h"
#include "cli/serve/sessions.h"
#include "js/runtime.h"
#include "support/json.h"
#include "support/overstay.h"
#include "support/process.h"
#include "support/site.h"

#include <gmock/gmock.h>

#include <fcntl.h>

namespace mavo::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

std::string call(const Json& id, std::string_view method, const Json& params) {
    return to_compact_json(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}) + "\n";
}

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

/// Holds `mib` MiB, then stays away from the interrupt for two minutes (`overstay`, which only the servers given
/// `give_overstay` have), so that its engine is left running.
std::string overstaying_script(int mib) {
    return fmt::format("globalThis.held = 'x'.repeat({} << 20); overstay(120000)", mib);
}

/// A page whose timer holds `mib` MiB and overstays beside `statements` statements of script, which its engine parses
/// and compiles: an engine that holds far more than it counts.
std::string overstaying_page(int mib, int statements) {
    std::string script;
    for (int step = 0; step < statements; ++step)
        script += "less = s < t;";
    return fmt::format("<title>Busy</title><script>setTimeout(() => {{ const s = 'x'.repeat({} << 20), t = s + 'y'; "
                       "let less; overstay(120000); {} }}, 0)</script>",
                       mib, script);
}

TEST(Serve, NoPageOrRequestTakesDownTheServerOrAnotherPage) {
    Site site;
    const std::string small = site.page("/", "<title>T</title><p>x");
    // Eight such engines leave no room within the budget for one more to reach its limit.
    const std::string big =
        site.page("/big", "<title>Big</title><script>globalThis.big = 'x'.repeat(220 << 20)</script>");
    const Json big_length = 220 << 20;
    const std::string overstaying =
        site.page("/overstaying", "<title>Busy</title><script>" + overstaying_script(200) + "</script>");
    const std::string parsed = site.page("/parsed", overstaying_page(150, 1'000'000));
    const std::string compact = site.page("/compact", overstaying_page(150, 60'000));
    const std::string held =
        site.page("/held", "<title>Held</title><script>globalThis.big = 'x'.repeat(200 << 20)</script>");

    std::string positional = call(1, "open", {{"url", small}}) + call(2, "open", {{"url", small}});
    positional +=
        call(3, "eval", {"document.title", "p1"}) + call(4, "eval", {{"js", "document.title"}, {"page_id", "p1"}});
    positional += call(5, "read", {"p1", "text"}) + call(6, "close", {"p2"});
    positional += call(7, "eval", {"(function f(n) { return f(n + 1) + 1 })(0)", "p1"});
    positional += call(8, "eval", {{"js", "1"}}) + call(9, "eval", {"1 + 1", "p1"}) + call(10, "ping", nullptr);

    // The page opened last is the active one, and the one used least recently once the others have been used.
    std::string budget;
    for (int page = 1; page <= 9; ++page)
        budget += call(fmt::format("o{}", page), "open", {{"url", fmt::format("{}?{}", big, page)}});
    budget += call("first", "eval", {{"js", "big.length"}});
    for (int page = 1; page <= 8; ++page)
        budget += call(fmt::format("e{}", page), "eval", {{"js", "big.length"}, {"page_id", fmt::format("p{}", page)}});
    budget += call("last", "eval", {{"js", "big.length"}}) + call("p1", "eval", {{"js", "1"}, {"page_id", "p1"}});

    // Under a cap of 600,000 KiB, the first engine left running leaves a second page less room than it takes.
    const std::string left_running = call(1, "open", {{"url", overstaying}}) + call(2, "read", Json::object()) +
                                     call(3, "open", {{"url", held}}) + call(4, "eval", {{"js", "big.length"}}) +
                                     call(5, "ping", nullptr);
    // Pages left running one after another, each waited on, then an ordinary page.
    const auto left_running_pages = [&](const std::string& url, int pages) {
        std::string requests;
        for (int page = 1; page <= pages; ++page) {
            requests += call(fmt::format("o{}", page), "open", {{"url", fmt::format("{}?{}", url, page)}}) +
                        call(fmt::format("w{}", page), "wait", {{"time_ms", 300}});
        }
        return requests + call("small", "open", {{"url", small}}) + call("title", "eval", {{"js", "document.title"}}) +
               call("ping", "ping", nullptr);
    };
    const std::string engine_left_running = "page `p1` is closed, its engine having been left running";

    const struct {
        std::string name;
        /// Shell commands that write to the server before the requests.
        std::string before;
        std::string requests;
        /// Of address space, in kilobytes, or none.
        int cap;
        /// Needs gigabytes, which the sanitizers cannot give.
        bool heavy;
        /// The method limit of a server whose page code may `overstay`, or 0 for the server users run: long enough
        /// for a loaded machine to reach the overstay, which builds strings of hundreds of megabytes first.
        int overstaying;
        /// By id, what its response holds.
        std::vector<std::pair<Json, std::string>> answers;
    } cases[] = {
        {"params by position, on a page other than the active one",
         "",
         positional,
         0,
         false,
         0,
         {{3, R"("value":"T")"},
          {4, R"("value":"T")"},
          {5, R"("page_id":"p1")"},
          {7, "Maximum call stack size exceeded"},
          {8, "no active page"},
          {9, R"("value":2)"},
          {10, R"("result":"pong")"}}},
        {"the budget over many pages, with the active page used least recently",
         "",
         budget,
         0,
         true,
         0,
         {{"e8", fmt::format(R"("value":{})", big_length.dump())},
          {"last", fmt::format(R"(big?9","value":{})", big_length.dump())},
          {"p1", "no page_id `p1`"}}},
        {"a line of 1 GiB",
         "head -c 1073741824 /dev/zero | tr '\\0' ' '; echo;",
         call(1, "ping", nullptr),
         800'000,
         true,
         0,
         {{nullptr, R"("code":-32700,"message":"parse error: the line exceeds 268435456 bytes")"},
          {1, R"("result":"pong")"}}},
        // A line within the reader's limit is refused when its values would hold too much, and answered when they
        // would not, the server going on in both cases.
        {"a line of 198 MB of empty strings",
         R"(printf '{"jsonrpc":"2.0","id":1,"method":"ping","params":['; yes '"",' | tr -d '\n' | head -c 197999940;)"
         R"( printf '""]}\n';)",
         call(2, "ping", nullptr),
         3'000'000,
         true,
         0,
         {{nullptr, R"("code":-32700,"message":"parse error: too large: its values would take more than )"},
          {2, R"("result":"pong")"}}},
        {"a line of 250 MiB whose id is one string",
         R"(printf '{"jsonrpc":"2.0","id":"'; head -c 262144000 /dev/zero | tr '\0' x; printf '","method":"ping"}\n';)",
         call(2, "ping", nullptr),
         3'500'000,
         true,
         0,
         {{2, R"("result":"pong")"}}},
        // The pages' budget is half of the address space the process may take: the second page's engine gets what
        // the first one left, too little for its script, which fails, and the server goes on.
        {"an engine left running, and a page given the room that is left, under a cap on the address space",
         "",
         left_running,
         600'000,
         true,
         3000,
         {{2, engine_left_running},
          {4, "js eval failed: javascript exception: big is not defined"},
          {5, R"("result":"pong")"}}},
        // Each engine left running holds twice what it counts, in the parse and compiled code of its page and in the
        // allocator's pages: what the process really holds decides whether the next one has room. A million statements
        // take a loaded machine seconds to compile.
        {"engines left running that hold more than they count, under a cap on the address space",
         "",
         left_running_pages(parsed, 4),
         1'464'844,
         true,
         6000,
         {{"w1", engine_left_running},
          {"w2", ""},
          {"w3", ""},
          {"w4", ""},
          {"title", ""},
          {"ping", R"("result":"pong")"}}},
        // A later page's engine gets what room is left.
        {"engines left running and a later page, under a cap on the address space",
         "",
         left_running_pages(compact, 3),
         1'464'844,
         true,
         3000,
         {{"w3", "page `p3` is closed, its engine having been left running"},
          {"title", R"("value":"T")"},
          {"ping", R"("result":"pong")"}}},
        // A budget below one engine's limit still lets a page have its engine while none is left running.
        {"a page under a cap that leaves less than an engine's limit",
         "",
         call(1, "open", {{"url", small}}) + call(2, "eval", {{"js", "document.title"}}),
         400'000,
         true,
         0,
         {{2, R"("value":"T")"}}},
    };
    for (const auto& [name, before, requests, cap, heavy, overstaying_limit, answers] : cases) {
        if (heavy && UNDER_SANITIZER)
            continue;
        const std::string limit = cap ? fmt::format("ulimit -v {} && ", cap) : "";
        const std::string server =
            overstaying_limit ? fmt::format("$overstaying serve {}", overstaying_limit) : "$mavo serve";
        const Outcome outcome = run_shell(limit + "{ " + before + " cat; } | " + server, {.input = requests});
        EXPECT_EQ(outcome.status, 0) << name << outcome;
        for (const auto& [id, shown] : answers) {
            const std::string start = R"({"jsonrpc":"2.0","id":)" + to_compact_json(id) + ",";
            const auto lines = split(outcome.out, '\n');
            const auto line =
                std::ranges::find_if(lines, [&](std::string_view each) { return each.starts_with(start); });
            if (line == lines.end()) {
                ADD_FAILURE() << name << ": no answer to " << to_compact_json(id) << outcome;
                continue;
            }
            EXPECT_THAT(std::string(*line).substr(0, 2000), HasSubstr(shown)) << name;
        }
    }
}

TEST(Serve, AnswersALineLongerThanTheReadersLimitWithoutKeepingIt) {
    TempDir dir;
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::string too_long =
        R"({"jsonrpc":"2.0","id":2,"method":"ping","params":")" + std::string(100, 'x') + "\"}";
    // Past the limit at the end of input as well as in the middle, and with a carriage return before the line feed.
    const std::string lines = dir.write("lines", ping + "\n" + too_long + "\r\n" + ping + "\n" + too_long);
    const FileDescriptor input(::open(lines.c_str(), O_RDONLY));
    cli::serve::ServeState state(cli::build_page_client(0));
    cli::serve::LineReader reader(input.get(), 64);
    std::vector<std::string> answers;
    ASSERT_TRUE(cli::serve::serve_lines(state, reader, [&](std::string answer) {
        answers.push_back(std::move(answer));
        return true;
    }));
    const std::string pong = R"({"jsonrpc":"2.0","id":1,"result":"pong"})";
    const std::string refused =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: the line exceeds 64 bytes"}})";
    EXPECT_THAT(answers, testing::ElementsAre(pong, refused, pong, refused));
}

/// A page of some 6 MB of text, of which the server keeps the markup, its parse and its text, the outline and the
/// parse of the last read: some 60 MB in all, beside an engine that holds almost nothing.
std::string text_page() {
    std::string html = "<title>Text</title><h1>Text</h1>";
    while (html.size() < (6 << 20))
        html += "<p>tea leaf cup pot brew steep green black oolong white herbal kettle</p>\n";
    return html;
}

TEST(Serve, CountsWhatItKeepsOfAPageBesideItsEngineAgainstTheBudget) {
    Site site;
    const std::string url = site.page("/", text_page());
    // Room beside an engine at its limit for the page it runs and one more that was read, not two.
    cli::serve::ServeState state(cli::build_page_client(0), {}, cli::serve::METHOD_LIMIT,
                                 js::Limits{}.memory + (125 << 20));
    const auto answer = [&](std::string_view method, const Json& params) {
        return parse_json(cli::serve::handle_request(state, call(1, method, params))).value();
    };
    for (int page = 1; page <= 4; ++page) {
        const Json opened = answer("open", {{"url", fmt::format("{}?{}", url, page)}});
        ASSERT_TRUE(opened.contains("result")) << to_compact_json(opened);
        const Json read = answer("read", {{"include", "text"}});
        ASSERT_TRUE(read.contains("result")) << read.dump().substr(0, 500);
    }
    for (const auto& [page_id, open] : {std::pair{"p1", false}, {"p2", false}, {"p3", true}, {"p4", true}}) {
        const Json listed = answer("ls", {{"page_id", page_id}});
        EXPECT_EQ(listed.contains("result"), open) << page_id << listed.dump().substr(0, 500);
    }
}

TEST(Serve, GivesAPageTheRoomThatEnginesGivenUpOnLeaveAndTellsWhenThereIsTooLittle) {
    Site site;
    const std::string url = site.page("/", "<title>Calm</title><p>Still.");
    // A sanitizer's build takes seconds to start the engine and make the string it holds, and more than five under the
    // load of a whole run of the tests, and a release build under that load more than the 300 ms this once gave: a page
    // stopped at its deadline before it overstays tests nothing.
    const auto limit = std::chrono::milliseconds(UNDER_SANITIZER ? 10000 : 1000);
    const auto server = [&](size_t budget) {
        return std::make_unique<cli::serve::ServeState>(cli::build_page_client(0), search::SearchSetup{}, limit, budget,
                                                        give_overstay);
    };
    const auto answer = [&](cli::serve::ServeState& state, std::string_view method, const Json& params) {
        const Json response = parse_json(cli::serve::handle_request(state, call(1, method, params))).value();
        return response.contains("result") ? response.at("result") : response.at("error").at("message");
    };
    // Room for an engine at its limit and 32 MiB more: the engine given up on holds some 70 MiB of it.
    const auto roomy = server(js::Limits{}.memory + (32 << 20));
    EXPECT_EQ(answer(*roomy, "open", {{"url", url}}).at("page_id"), "p1");
    EXPECT_EQ(answer(*roomy, "eval", {{"js", overstaying_script(64)}}),
              "timeout: `eval` ran out of time; page `p1` is closed, its engine having been left running");
    EXPECT_EQ(answer(*roomy, "open", {{"url", url}}).at("page_id"), "p2");
    // The next page's engine may hold what is left, and no more.
    // An error's message shows where a value was expected.
    const auto value_of = [](const Json& answered) { return answered.is_object() ? answered.at("value") : answered; };
    // A buffer is made zeroed at once, where a sanitizer's build under load takes seconds to fill a string as long.
    EXPECT_EQ(value_of(answer(*roomy, "eval", {{"js", "new ArrayBuffer(150 << 20).byteLength"}})), 150 << 20);
    EXPECT_EQ(answer(*roomy, "eval", {{"js", "new ArrayBuffer(230 << 20).byteLength"}}),
              "js eval failed: javascript exception: out of memory");
    EXPECT_EQ(value_of(answer(*roomy, "eval", {{"js", "document.title"}})), "Calm");

    // Less than an engine needs is left: the page is refused its engine, and stays.
    const auto tight = server(80 << 20);
    EXPECT_EQ(answer(*tight, "open", {{"url", url}}).at("page_id"), "p1");
    EXPECT_THAT(answer(*tight, "eval", {{"js", "document.title"}}).get<std::string>(),
                testing::MatchesRegex("failed to create JS engine: no room for the page's engine: engines whose page "
                                      "code did not stop at its deadline still hold [67][0-9] MiB of the 80 MiB that "
                                      "the pages may hold, and the process [0-9]+ MiB of the [0-9]+ MiB it may take"));
    EXPECT_EQ(answer(*tight, "ls", {{"page_id", "p1"}}).at("path"), "/");
    EXPECT_EQ(answer(*tight, "ping", nullptr), "pong");
}

} // namespace
} // namespace mavo::test
