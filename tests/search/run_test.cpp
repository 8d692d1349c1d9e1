/*
 * Runs the search end to end against StandIns, which supplies a local site with scripted routes
 * and a clock that records sleeps, so waits can be checked without being sat through. The tests
 * climb from single requests (fetch_page_for) through retries, pacing and size limits
 * (send_with_retry) to whole searches (run_search), whose JSON output is compared. Routes must be
 * set before the call that needs them, and both the log of requests and the list of sleeps grow
 * over a test, so counts are taken either from a fresh StandIns or as a difference.
 */
#include "base/json.h"
#include "search/http.h"
#include "search/run.h"
#include "stand_ins.h"

#include <gtest/gtest.h>

#include <latch>

namespace mavo::search {
namespace {

using namespace std::literals;
using test::SiteRequest;
using test::SiteResponse;
using test::StandIns;

// Hits are numbered from first to first + count - 1, and the number appears in address, title and
// snippet, so a test can tell from an address which page a hit came from.
std::string mojeek_page(int first, int count) {
    std::string items;
    for (int n = first; n < first + count; ++n)
        items +=
            fmt::format(R"(<li><a class="title" href="https://m.example/{0}">M{0}</a><p class="s">s{0}</p></li>)", n);
    return R"(<html><body><ul class="results-standard">)" + items + "</ul></body></html>";
}

std::string brave_page(std::initializer_list<std::string_view> urls) {
    std::string blocks;
    for (std::string_view url : urls)
        blocks += fmt::format(
            R"(<div class="snippet" data-type="web"><a href="{0}"><div class="title">{0}</div></a></div>)", url);
    return "<html><body>" + blocks + "</body></html>";
}

SiteResponse json_answer(std::string body) {
    return {.type = "application/json", .body = std::move(body)};
}

// The query is fixed because the routes of the path-based engines spell it out, as in
// "/marginalia/public/search/rust lang".
SearchRequest request_for(std::initializer_list<SearchEngine> engines, size_t limit = 30) {
    return {.query = "rust lang", .engines = engines, .limit = limit};
}

std::vector<std::string> result_urls(const Json& output) {
    std::vector<std::string> urls;
    for (const Json& row : output["results"])
        urls.push_back(row["url"]);
    return urls;
}

TEST(EngineRequests, CarryTheQueryAndThePage) {
    StandIns stand_ins;
    stand_ins.site.route("/mojeek/search", [](const SiteRequest&) { return SiteResponse{.body = "<p></p>"}; });
    stand_ins.site.route("/ddg/html/", [](const SiteRequest&) { return SiteResponse{.body = "<p></p>"}; });
    stand_ins.site.route("/ddg-lite/lite/", [](const SiteRequest&) { return SiteResponse{.body = "<p></p>"}; });
    stand_ins.site.route("/brave/search", [](const SiteRequest&) { return SiteResponse{.body = "<p></p>"}; });
    SearchHttp http(stand_ins.setup(), std::nullopt);
    // Pages count from 0, and page 0 sends no offset at all. Page 3 is included because page 1
    // alone would not show how the offset grows: Mojeek goes from 11 to 31, but DuckDuckGo from 10
    // to 40, so its step is not simply ten a page. Brave's request is the same for each page.
    for (uint64_t page : {0, 1, 3}) {
        ASSERT_TRUE(fetch_page_for(http, SearchEngine::Mojeek, "a b&c", page));
        ASSERT_TRUE(fetch_page_for(http, SearchEngine::Ddg, "a b", page));
        ASSERT_TRUE(fetch_page_for(http, SearchEngine::DdgLite, "", page));
        ASSERT_TRUE(fetch_page_for(http, SearchEngine::Brave, "q", page));
    }
    std::vector<std::string> sent;
    for (const SiteRequest& request : stand_ins.site.requests())
        sent.push_back(request.method + " " + request.target + (request.body.empty() ? "" : " " + request.body));
    // Twelve requests in the order sent, four for each page. The form bodies keep empty fields, so
    // the empty query still sends "q=".
    EXPECT_EQ(sent,
              (std::vector<std::string>{"GET /mojeek/search?q=a+b%26c", "POST /ddg/html/ q=a+b&l=us-en&b=",
                                        "POST /ddg-lite/lite/ q=", "GET /brave/search?q=q&source=web",
                                        "GET /mojeek/search?q=a+b%26c&s=11", "POST /ddg/html/ q=a+b&l=us-en&b=&s=10",
                                        "POST /ddg-lite/lite/ q=&s=10", "GET /brave/search?q=q&source=web",
                                        "GET /mojeek/search?q=a+b%26c&s=31", "POST /ddg/html/ q=a+b&l=us-en&b=&s=40",
                                        "POST /ddg-lite/lite/ q=&s=40", "GET /brave/search?q=q&source=web"}));
    // Index 1 is the first DuckDuckGo request, a form POST, and so the one on which a content type
    // can be checked.
    const SiteRequest first = stand_ins.site.requests().at(1);
    EXPECT_EQ(first.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(first.header("User-Agent").starts_with("Mozilla/5.0 ("));
    EXPECT_EQ(first.header("Sec-Fetch-Mode"), "navigate");
    EXPECT_EQ(first.header("Upgrade-Insecure-Requests"), "1");
    // The profile must not change between calls for the same host.
    EXPECT_EQ(browser_profile_headers("www.mojeek.com"), browser_profile_headers("www.mojeek.com"));

    // The wiki has no pages, so asking for one is a mistake in the calling code and comes back as
    // an error instead of a request.
    EXPECT_EQ(fetch_page_for(http, SearchEngine::Wiki, "q", 0).error().message,
              "internal: non-paged backend routed through fetch_page_for");
}

TEST(SendWithRetry, RetriesThrottlingFourAttemptsAtMost) {
    StandIns stand_ins;
    // Handlers run outside the test's own thread, so the count they share with it is atomic.
    std::atomic<int> calls = 0;
    stand_ins.site.route("/busy", [&](const SiteRequest&) {
        ++calls;
        return SiteResponse{.status = 503, .body = "busy"};
    });
    SearchHttp http(stand_ins.setup(), std::nullopt);
    const auto response =
        send_with_retry(http, "busy", "mojeek", [&] { return net::HttpRequest{.url = stand_ins.site.url("/busy")}; });
    // When the attempts run out, the last response is handed back as it is, not turned into an
    // error; the caller judges it by its status.
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 503);
    EXPECT_EQ(calls, 4);
    // The backoff grows: no more than 250, 500 and 1000 ms, and the limiter admitted all four at once.
    const auto sleeps = stand_ins.clock->sleeps();
    // Four attempts have three gaps between them. Only upper limits are checked, as the length of
    // each wait varies below its limit.
    ASSERT_EQ(sleeps.size(), 3u);
    EXPECT_LE(sleeps[0], 250ms);
    EXPECT_LE(sleeps[1], 500ms);
    EXPECT_LE(sleeps[2], 1000ms);

    // These statuses come back after a single request. Setting the route again replaces the
    // handler of the round before.
    for (int status : {501, 404, 403, 202}) {
        calls = 0;
        // The status is captured by value because the handler stays registered after the loop
        // variable is gone.
        stand_ins.site.route("/once", [&, status](const SiteRequest&) {
            ++calls;
            return SiteResponse{.status = status};
        });
        EXPECT_EQ(send_with_retry(http, "once", "mojeek",
                                  [&] { return net::HttpRequest{.url = stand_ins.site.url("/once")}; })
                      ->status,
                  status);
        EXPECT_EQ(calls, 1) << status;
    }
}

TEST(SendWithRetry, WaitsAsLongAsRetryAfterSaysUpToHalfAMinute) {
    const std::pair<std::string, std::chrono::nanoseconds> cases[] = {
        {"120", 30s}, {"2", 2s}, {" +0 ", 0s}, {"Tue, 14 Nov 2023 22:13:30 GMT", 10s}, {"soon", 0s}};
    for (const auto& [value, wait] : cases) {
        // A new StandIns for each value keeps sleeps and pacing of one case out of the next.
        StandIns stand_ins;
        std::atomic<int> calls = 0;
        stand_ins.site.route("/limited", [&](const SiteRequest&) {
            return ++calls == 1 ? SiteResponse{.status = 429, .headers = {{"Retry-After", value}}}
                                : SiteResponse{.body = "ok"};
        });
        SearchHttp http(stand_ins.setup(), std::nullopt);
        const auto response = send_with_retry(http, "limited", "brave",
                                              [&] { return net::HttpRequest{.url = stand_ins.site.url("/limited")}; });
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, "ok");
        const auto sleeps = stand_ins.clock->sleeps();
        // A wait of zero is recorded as a sleep too, so "0" also gives one entry.
        ASSERT_EQ(sleeps.size(), 1u) << value;
        if (value == "soon")
            EXPECT_LE(sleeps[0], 250ms);
        else
            EXPECT_EQ(sleeps[0], wait) << value;
    }
}

TEST(SendWithRetry, PacesEachHostAfterABurst) {
    StandIns stand_ins;
    stand_ins.site.route("/a", [](const SiteRequest&) { return SiteResponse{.body = "a"}; });
    SearchHttp http(stand_ins.setup(), std::nullopt);
    // Pacing goes by the host name passed in, not by the address: "one" and "other" both reach the
    // same site but are counted apart.
    const auto send = [&](const std::string& host) {
        return send_with_retry(http, host, "mojeek", [&] { return net::HttpRequest{.url = stand_ins.site.url("/a")}; });
    };
    // The first four requests to a host are admitted without a wait; the fifth is the first to be
    // paced.
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(send("one"));
    EXPECT_TRUE(stand_ins.clock->sleeps().empty());
    ASSERT_TRUE(send("one"));
    ASSERT_TRUE(send("other"));
    ASSERT_TRUE(send("one"));
    const auto sleeps = stand_ins.clock->sleeps();
    ASSERT_EQ(sleeps.size(), 2u);
    // Each waits for its turn, 500 ms apart, plus less than 250 ms of jitter; the other host waits for nothing.
    for (const auto sleep : sleeps) {
        EXPECT_GE(sleep, 0ns);
        EXPECT_LT(sleep, 750ms);
    }
    // The sum is checked rather than each sleep, because jitter in one wait shortens the next. If
    // the fifth request slept 700 ms, the sixth, whose turn comes at 1 s, has only 300 ms left
    // before its own jitter.
    EXPECT_GE(stand_ins.clock->monotonic(), 1s);
}

TEST(SendWithRetry, ReportsTransportFailuresByHost) {
    StandIns stand_ins;
    // The address is taken while the site still runs, for use after it has been stopped.
    const std::string url = stand_ins.site.url("/gone");
    stand_ins.site.route("/loop", [](const SiteRequest& request) {
        return SiteResponse{.status = 302, .headers = {{"Location", request.target}}};
    });
    SearchHttp http(stand_ins.setup(), std::nullopt);
    const auto looped =
        send_with_retry(http, "h.example", "ddg", [&] { return net::HttpRequest{.url = stand_ins.site.url("/loop")}; });
    EXPECT_TRUE(looped.error().message.starts_with("h.example request failed: ")) << looped.error().message;
    // The first request and ten followed redirects. A redirect loop is not tried again, or there
    // would be a multiple of eleven.
    EXPECT_EQ(stand_ins.site.requests().size(), 11u);

    // Another host, whose pacing owes nothing to the eleven requests above: the waits are the retries' alone.
    stand_ins.site.stop();
    const auto refused = send_with_retry(http, "i.example", "ddg", [&] { return net::HttpRequest{.url = url}; });
    EXPECT_EQ(refused.error().message, "i.example request failed after retries");
    // Three waits mean four attempts for the refused connection. The count covers the whole test,
    // so it also shows that the redirect loop above slept not once.
    EXPECT_EQ(stand_ins.clock->sleeps().size(), 3u);
}

TEST(SendWithRetry, CapsTheBody) {
    StandIns stand_ins;
    // The cap itself is still allowed and one byte more is refused. The refusal goes by the
    // declared length, as its message says.
    stand_ins.site.serve("/exact", {.body = std::string(SEARCH_BODY_CAP, 'x')});
    stand_ins.site.serve("/large", {.body = std::string(SEARCH_BODY_CAP + 1, 'x')});
    stand_ins.site.serve("/latin1", {.body = "caf\xe9"});
    SearchHttp http(stand_ins.setup(), std::nullopt);
    const auto get = [&](std::string_view path) {
        return send_with_retry(http, "h", "mojeek", [&] { return net::HttpRequest{.url = stand_ins.site.url(path)}; });
    };
    EXPECT_EQ(get("/exact")->body.size(), SEARCH_BODY_CAP);
    EXPECT_EQ(get("/large").error().message, "mojeek response too large: declared 4194305 bytes (cap 4194304)");
    // The bytes c, a and f take offsets 0 to 2, and the lone E9 at offset 3 starts a sequence that
    // never continues.
    EXPECT_EQ(get("/latin1").error().message, "mojeek response is not UTF-8: invalid byte sequence at offset 3");
    // One request for each path: a body that is too large or not UTF-8 is not asked for again.
    EXPECT_EQ(stand_ins.site.requests().size(), 3u);
}

TEST(RunSearch, PagesMergesAndCaches) {
    StandIns stand_ins;
    stand_ins.site.route("/mojeek/search", [](const SiteRequest& request) {
        // Each page repeats the last hit of the one before.
        const int page =
            request.target.contains("&s=") ? std::stoi(request.target.substr(request.target.find("&s=") + 3)) / 10 : 0;
        // Page 0 gives hits 0 to 9, page 1 gives 9 to 18 and page 2 gives 19 to 28 less one place
        // for the overlap at 18: the start is page * 10 - 1 after the first page. The offsets 11
        // and 21 divide down to pages 1 and 2.
        return SiteResponse{.body = mojeek_page(page * 10 - (page > 0), 10)};
    });
    stand_ins.site.route("/brave/search", [](const SiteRequest&) {
        // The middle address differs from Mojeek's first hit in scheme, case and trailing slash,
        // yet has the same key and must be merged with it.
        return SiteResponse{.body = brave_page({"https://b.example/1", "http://M.EXAMPLE/0/", "https://b.example/2"})};
    });
    stand_ins.site.route("/marginalia/public/search/rust lang", [](const SiteRequest&) {
        return json_answer(
            R"({"results": [{"url": "https://g.example/1", "title": "G1"}, {"url": "https://b.example/1#x"}]})");
    });
    // The wiki takes the query as a page title, with an underscore for the blank.
    stand_ins.site.route("/wiki/api/rest_v1/page/summary/rust_lang", [](const SiteRequest&) {
        return json_answer(
            R"({"title": "Rust", "extract": "A language.", "content_urls": {"desktop": {"page": "https://w.example/Rust"}}})");
    });
    const auto request =
        request_for({SearchEngine::Mojeek, SearchEngine::Brave, SearchEngine::Marginalia, SearchEngine::Wiki}, 25);
    const SearchRun run = run_search(request, stand_ins.setup());
    const Json& output = run.output;
    EXPECT_EQ(output["engines_used"], Json({"mojeek", "brave", "marginalia", "wiki"}));
    EXPECT_EQ(output["errors"], Json::array());
    EXPECT_TRUE(output["blocked"].is_null());
    // The wiki's answer goes into a field of its own and adds no row to the results.
    EXPECT_EQ(output["knowledge"],
              Json({{"extract", "A language."}, {"title", "Rust"}, {"url", "https://w.example/Rust"}}));
    const auto urls = result_urls(output);
    // The engines take turns in the order requested, and a repeat uses up its engine's turn. Round
    // one gives m/0, b/1 and g/1; in round two only m/1 is new; round three gives m/2 and b/2.
    ASSERT_EQ(urls.size(), 25u);
    // Brave's second hit and Marginalia's second are Mojeek's first and Brave's first again.
    EXPECT_EQ(std::vector(urls.begin(), urls.begin() + 6),
              (std::vector<std::string>{"https://m.example/0", "https://b.example/1", "https://g.example/1",
                                        "https://m.example/1", "https://m.example/2", "https://b.example/2"}));
    // Ranks count from 1 over the merged list, not within each engine.
    EXPECT_EQ(output["results"][0]["rank"], 1);
    EXPECT_EQ(output["results"][1]["source"], "brave");
    EXPECT_EQ(output["results"][24]["rank"], 25);
    // Mojeek needed three pages for 25 hits of its own, at most.
    const auto mojeek_requests = [&] {
        return std::ranges::count_if(stand_ins.site.requests(),
                                     [](const SiteRequest& r) { return r.target.starts_with("/mojeek/"); });
    };
    EXPECT_EQ(mojeek_requests(), 3);

    const size_t sent = stand_ins.site.requests().size();
    // The setup comes from the same StandIns, so the second search sees what the first one stored.
    const SearchRun again = run_search(request, stand_ins.setup());
    EXPECT_EQ(again.output["results"], output["results"]);
    // Only the encyclopedia, which is not cached, is asked again.
    EXPECT_EQ(stand_ins.site.requests().size(), sent + 1);
}

TEST(RunSearch, AFailingEngineLeavesTheOthersIntact) {
    StandIns stand_ins;
    stand_ins.site.route("/mojeek/search", [](const SiteRequest&) { return SiteResponse{.status = 403}; });
    stand_ins.site.route("/brave/search",
                         [](const SiteRequest&) { return SiteResponse{.body = "<title>Just a moment...</title>"}; });
    stand_ins.site.route("/ddg/html/",
                         [](const SiteRequest&) { return SiteResponse{.status = 404, .body = "<p>gone</p>"}; });
    stand_ins.site.route("/marginalia/public/search/rust lang",
                         [](const SiteRequest&) { return json_answer("not json"); });
    stand_ins.site.route("/ddg-lite/lite/", [](const SiteRequest&) {
        return SiteResponse{.body = R"(<a class="result-link" href="https://l.example/">L</a>)"};
    });
    // Blocked engines, errors and used engines are listed in the order requested, which is what
    // the indexes below rely on. The wiki has no route here, and no address is set for SearXNG.
    const SearchRun run =
        run_search(request_for({SearchEngine::Mojeek, SearchEngine::Brave, SearchEngine::Ddg, SearchEngine::Marginalia,
                                SearchEngine::Wiki, SearchEngine::Searxng, SearchEngine::DdgLite}),
                   stand_ins.setup());
    const Json& output = run.output;
    EXPECT_EQ(result_urls(output), std::vector<std::string>{"https://l.example/"});
    // Each engine lands in exactly one of the two lists; the wiki counts as used although it found
    // nothing.
    EXPECT_EQ(output["engines_used"], Json({"wiki", "ddg-lite"}));
    EXPECT_EQ(output["blocked"], Json({"mojeek", "brave", "ddg", "marginalia", "searxng"}));
    std::vector<std::string> errors;
    for (const Json& error : output["errors"])
        errors.push_back(std::string(error["code"]) + ": " + std::string(error["message"]));
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors[0], "rate_limited: rate limited (HTTP 403) after 0 retries");
    EXPECT_EQ(errors[1], "bot_challenge: bot challenge detected (waf_challenge)");
    EXPECT_EQ(errors[2], "config_error: ddg HTTP 404");
    EXPECT_TRUE(errors[3].starts_with("config_error: marginalia JSON parse failed: ")) << errors[3];
    EXPECT_EQ(errors[4], "config_error: no --searx-url / MAVO_SEARX_URL set");
    EXPECT_EQ(run.notes,
              std::vector<std::string>{"searxng engine requested but no --searx-url / MAVO_SEARX_URL set; skipping"});
    // A wiki 404 is an answer without knowledge.
    EXPECT_TRUE(output["knowledge"].is_null());

    // No failure was cached: the same search asks the failing engines again.
    const size_t sent = stand_ins.site.requests().size();
    // Two engines, two requests: neither the first run's failures nor its cooldowns keep an engine
    // from being asked in a new search.
    run_search(request_for({SearchEngine::Mojeek, SearchEngine::Ddg}), stand_ins.setup());
    EXPECT_EQ(stand_ins.site.requests().size(), sent + 2);
}

TEST(RunSearch, ReportsTransportFailuresAsSuch) {
    StandIns stand_ins;
    // The setup holds the site's addresses and is taken before the site stops.
    SearchSetup setup = stand_ins.setup();
    stand_ins.site.stop();
    const SearchRun run =
        run_search(request_for({SearchEngine::Brave, SearchEngine::Wiki, SearchEngine::Marginalia}), setup);
    const std::string host = setup.hosts.brave.substr("http://"sv.size(), setup.hosts.brave.find("/brave") - 7);
    // Comparing parsed JSON makes the line breaks and indentation in the text irrelevant.
    // Marginalia reports a failed connection under config_error, the other two under
    // transport_error, with the same message.
    EXPECT_EQ(run.output["errors"],
              Json::parse(fmt::format(
                  R"([{{"code":"transport_error","engine":"brave","message":"{0} request failed after retries"}},
                                          {{"code":"transport_error","engine":"wiki","message":"{0} request failed after retries"}},
                                          {{"code":"config_error","engine":"marginalia","message":"{0} request failed after retries"}}])",
                  host)));
}

TEST(RunSearch, TheGuardRefusesAPrivateInstanceWithoutRetrying) {
    StandIns stand_ins;
    stand_ins.site.route("/search", [](const SiteRequest&) { return json_answer(R"({"results": []})"); });
    SearchRequest request = request_for({SearchEngine::Searxng});
    // The blanks and the final slash are there on purpose: the request seen at the end must still
    // go to "/search" with a single slash.
    request.searx_url = " " + stand_ins.site.url("/") + " ";
    // The environment belongs to the whole process, so the variable is removed right after the
    // search and before any check, leaving nothing behind for the run below or for other tests.
    setenv("MAVO_BLOCK_PRIVATE_NETWORKS", "1", 1);
    const SearchRun refused = run_search(request, stand_ins.setup());
    unsetenv("MAVO_BLOCK_PRIVATE_NETWORKS");
    const Json& error = refused.output["errors"][0];
    EXPECT_EQ(error["code"], "config_error");
    EXPECT_TRUE(std::string(error["message"]).contains("private_network_blocked")) << error;
    // The refusal comes before anything is sent, and the absence of sleeps shows that it was not
    // retried.
    EXPECT_TRUE(stand_ins.site.requests().empty());
    EXPECT_TRUE(stand_ins.clock->sleeps().empty());

    // The same request goes through once the variable is gone, so the refusal was due to the guard
    // alone.
    const SearchRun allowed = run_search(request, stand_ins.setup());
    EXPECT_EQ(allowed.output["engines_used"], Json({"searxng"}));
    EXPECT_EQ(stand_ins.site.requests().at(0).target, "/search?q=rust+lang&format=json");
}

TEST(RunSearch, AsksTheEnginesAtOnce) {
    // Each engine answers only once every engine has asked, which asking in turn would never reach.
    StandIns stand_ins;
    // One count for each of the three engines; a number above that of the engines asked would
    // leave the handlers waiting for good.
    std::latch all_asked(3);
    const auto wait_for_all = [&](SiteResponse response) {
        // The response is copied into the handler because the parameter ends with wait_for_all,
        // while the latch has to be one object shared by all three. Its count must not be taken
        // below zero, so a handler looks whether it is used up before arriving.
        return [&all_asked, response](const SiteRequest&) {
            // Later pages come once all have answered.
            if (!all_asked.try_wait())
                all_asked.arrive_and_wait();
            return response;
        };
    };
    stand_ins.site.route("/mojeek/search", wait_for_all({.body = mojeek_page(0, 2)}));
    stand_ins.site.route("/brave/search", wait_for_all({.body = brave_page({"https://b.example/"})}));
    stand_ins.site.route("/marginalia/public/search/rust lang",
                         wait_for_all(json_answer(R"({"results": [{"url": "https://g.example/"}]})")));
    const SearchRun run = run_search(request_for({SearchEngine::Mojeek, SearchEngine::Brave, SearchEngine::Marginalia}),
                                     stand_ins.setup());
    // The order follows the request, not the order in which the answers happened to arrive.
    EXPECT_EQ(result_urls(run.output), (std::vector<std::string>{"https://m.example/0", "https://b.example/",
                                                                 "https://g.example/", "https://m.example/1"}));
}

TEST(RunSearch, DotQueriesAndEmptySummariesAreEmptyAnswers) {
    StandIns stand_ins;
    SearchRequest request = request_for({SearchEngine::Marginalia, SearchEngine::Wiki});
    // Both engines place the query in the path, where ".." would mean the parent directory. No
    // request is sent, and both still count as used with an empty answer.
    request.query = "..";
    EXPECT_EQ(run_search(request, stand_ins.setup()).output["engines_used"], Json({"marginalia", "wiki"}));
    EXPECT_TRUE(stand_ins.site.requests().empty());

    // Routes are matched against the decoded path, which is why this one shows a plain slash where
    // the request itself carries %2F.
    stand_ins.site.route("/wiki/api/rest_v1/page/summary/a/b_c", [](const SiteRequest&) {
        return json_answer(R"({"type": "disambiguation", "extract": "Many things."})");
    });
    request = request_for({SearchEngine::Wiki});
    request.query = "a/b c";
    const Json output = run_search(request, stand_ins.setup()).output;
    EXPECT_EQ(output["engines_used"], Json({"wiki"}));
    // An extract by itself makes no knowledge entry here: the answer is a disambiguation and
    // brings neither title nor address.
    EXPECT_TRUE(output["knowledge"].is_null());
    EXPECT_EQ(output["results"], Json::array());
    // The query is one segment of the path.
    EXPECT_EQ(stand_ins.site.requests().at(0).target, "/wiki/api/rest_v1/page/summary/a%2Fb_c");
}

} // namespace
} // namespace mavo::search
