#include "net/http_client.h"
#include "peers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

namespace mavo::test {
namespace {

using namespace net;
using namespace std::literals;

HttpResult<> get(const std::string& url, HttpOptions options = {}) {
    return HttpClient(std::move(options)).get(url);
}

std::string response_with(std::string_view header_lines, std::string_view body) {
    return fmt::format("HTTP/1.1 200 OK\r\n{}Content-Length: {}\r\n\r\n{}", header_lines, body.size(), body);
}

/// "/hop?N" redirects N times.
void serve_redirect_chain(Site& site) {
    site.route("/hop", [](const SiteRequest& request) {
        const int left = std::stoi(request.target.substr("/hop?"sv.size()));
        return left == 0 ? SiteResponse{.body = "arrived"} : redirect(302, fmt::format("hop?{}", left - 1));
    });
}

TEST(HttpClient, SendsExactlyWhatItIsGiven) {
    const RawServer server(response_with("", ""));
    const HttpClient client({.default_headers = {{"User-Agent", "default"}, {"X-Kept", "1"}}});
    ASSERT_TRUE(client.send({
        .method = "PropFind",
        .url = server.url() + "a%2Fb?q=[1]#fragment",
        .headers =
            {{"user-agent", "own"}, {"X-Twice", "1"}, {"X-Empty", " "}, {"X-Twice", "2"}, {"Content-Length", "0"}},
        .body = "a\0b"s,
    }));
    EXPECT_EQ(server.last_request(),
              fmt::format("PropFind /a%2Fb?q=[1] HTTP/1.1\r\nHost: {}\r\nAccept: */*\r\nAccept-Encoding: gzip, br\r\n"
                          "X-Kept: 1\r\nuser-agent: own\r\nX-Twice: 1\r\nX-Empty:\r\nX-Twice: 2\r\n"
                          "Content-Length: 3\r\n\r\n{}",
                          Url::parse(server.url())->origin().substr("http://"sv.size()), "a\0b"sv));
}

TEST(HttpClient, SendsALargeBodyWithoutAskingFirst) {
    Site site;
    const std::string body(3 << 20, 'x');
    ASSERT_TRUE(HttpClient({}).send({.method = "PUT", .url = site.url(), .body = body}));
    EXPECT_TRUE(site.requests().at(0).body == body);
    EXPECT_EQ(site.requests().at(0).header("Expect"), "");
}

TEST(HttpClient, RefusesWhatCouldForgeARequest) {
    Site site;
    const std::string url = site.url();
    for (const auto& [request, message] : std::initializer_list<std::pair<HttpRequest, std::string>>{
             {{.method = "GET / HTTP/1.1", .url = url}, "invalid HTTP method"},
             {{.method = "", .url = url}, "invalid HTTP method"},
             {{.url = url, .headers = {{"X: y", "z"}}}, "invalid HTTP header name"},
             {{.url = url, .headers = {{"X", "y\r\nEvil: 1"}}}, "invalid value of the HTTP header `X`"},
             {{.url = url, .headers = {{"X", "y\0z"s}}}, "invalid value of the HTTP header `X`"},
             {{.url = "file:///etc/passwd"}, "unsupported URL scheme `file`"},
             {{.url = "/relative"}, "invalid URL: relative URL without a base"},
         })
        EXPECT_EQ(text_of(HttpClient({}).send(request)), message);
    EXPECT_TRUE(site.requests().empty());
}

TEST(HttpClient, ReportsThePrintableHeadersOfTheFinalHeadByName) {
    const RawServer server(
        "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
        "HTTP/1.1 404 Gone: Fishing\r\nB: caf\xC3\xA9\r\nA:  1 \r\nSet-Cookie: c=\xC3\xA9\r\nB: 2\r\n"
        "Empty:\r\na: 3\r\n folded\r\nTransfer-Encoding: chunked\r\n\r\n"
        "2\r\nhi\r\n0\r\nTrailer: late\r\n\r\n");
    const HttpResponse response = get(server.url() + "#kept").value();
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.final_url, server.url() + "#kept");
    EXPECT_EQ(
        response.headers,
        (HeaderPairs{{"b", "2"}, {"a", "1"}, {"a", "3 folded"}, {"empty", ""}, {"transfer-encoding", "chunked"}}));
    EXPECT_EQ(response.set_cookies, (std::vector<ResponseCookie>{{"c", "é"}}));
    EXPECT_EQ(response.body, "hi");
}

TEST(HttpClient, UndoesGzipAndBrotli) {
    const std::string gzipped = run_program({"gzip"}, {.input = "hello\n"}).out;
    EXPECT_EQ(text_of(get(RawServer(response_with("Content-Encoding: gzip\r\n", gzipped)).url())), "hello\n");
    EXPECT_EQ(text_of(get(RawServer(response_with("Content-Encoding: br\r\n", "\x8B\x02\x80hello\n\x03")).url())),
              "hello\n");
}

TEST(HttpClient, CapsTheDecodedBody) {
    const auto fetch = [](const std::string& answer) { return get(RawServer(answer).url(), {.body_cap = 1000}); };
    EXPECT_TRUE(fetch(response_with("", std::string(1000, 'x'))));

    const auto declared = fetch("HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n");
    ASSERT_EQ(failure_of(declared), HttpErrorKind::BodyTooLarge);
    EXPECT_EQ(declared.error().declared_size, 1001);

    const std::string bomb = run_program({"gzip"}, {.input = std::string(100'000, 'x')}).out;
    const auto inflated = fetch(response_with("Content-Encoding: gzip\r\n", bomb));
    ASSERT_EQ(text_of(inflated), "the response of 127.0.0.1 is too large: its body exceeds 1000 bytes");
    EXPECT_EQ(inflated.error().declared_size, std::nullopt);

    const RawServer head("HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n");
    EXPECT_TRUE(HttpClient({.body_cap = 1000}).send({.method = "HEAD", .url = head.url()}));
}

TEST(HttpClient, KeepsTheFirstBytesOfALongBodyAndReadsNoFurther) {
    Site site;
    site.serve("/endless", {.body = std::string(64 << 10, 'a'), .endless = true});
    const std::string bomb = run_program({"gzip"}, {.input = std::string(100'000, 'x')}).out;
    const HttpOptions kept{.body_cap = 100'000, .body_kept = 1000};
    for (const auto& [answer, body] : std::initializer_list<std::pair<std::string, std::string>>{
             {response_with("", "short"), "short"},
             {response_with("", std::string(1000, 'y')), std::string(1000, 'y')},
             {response_with("", std::string(5000, 'y')), std::string(1000, 'y')},
             {response_with("Content-Encoding: gzip\r\n", bomb), std::string(1000, 'x')},
         })
        EXPECT_EQ(text_of(get(RawServer(answer).url(), kept)), body) << answer.substr(0, 60);
    EXPECT_EQ(text_of(get(site.url("/endless"), kept)), std::string(1000, 'a'));
    // The body cap still refuses what declares more.
    EXPECT_EQ(failure_of(get(RawServer("HTTP/1.1 200 OK\r\nContent-Length: 100001\r\n\r\n").url(), kept)),
              HttpErrorKind::BodyTooLarge);
}

TEST(HttpClient, DoesNotWaitForABodyThatNobodyWants) {
    Site site;
    const RawServer endless(fmt::format("HTTP/1.1 302 Found\r\nLocation: {}\r\n\r\nmore", site.page("/", "arrived")));
    EXPECT_EQ(text_of(get(endless.url())), "arrived");

    const RawServer busy("HTTP/1.1 503 Busy\r\nContent-Length: 9999999999\r\n\r\nmore");
    EXPECT_EQ(get(busy.url(), {.skips_body = [](uint16_t status) { return status == 503; }}).value().status, 503);
}

TEST(HttpClient, TellsFailuresApart) {
    const auto refused = get(fmt::format("http://user:secret@127.0.0.1:{}/", free_port()));
    EXPECT_EQ(failure_of(refused), HttpErrorKind::Connection);
    EXPECT_EQ(text_of(refused), "cannot connect to 127.0.0.1: connection refused");

    // libcurl fails this domain without asking any name server.
    EXPECT_EQ(failure_of(get("http://nothing.onion/")), HttpErrorKind::NameResolution);
    EXPECT_EQ(failure_of(get(RawServer("no HTTP at all\r\n\r\n").url())), HttpErrorKind::Other);
    EXPECT_EQ(failure_of(HttpClient({}, make_refusing_transport()).get(Site().url())), HttpErrorKind::Connection);
}

TEST(HttpClient, OneTimeoutCoversEveryHopAndTheBody) {
    const auto silent = get(RawServer("").url(), {.timeout = 50ms});
    ASSERT_EQ(text_of(silent), "the request to 127.0.0.1 timed out");
    EXPECT_FALSE(silent.error().in_body);

    const auto stalled = get(RawServer("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhalf").url(), {.timeout = 500ms});
    ASSERT_EQ(failure_of(stalled), HttpErrorKind::Timeout);
    EXPECT_TRUE(stalled.error().in_body);

    Site site;
    EXPECT_EQ(failure_of(get(site.url(), {.timeout = 0ms})), HttpErrorKind::Timeout);
    EXPECT_TRUE(site.requests().empty());
    site.route("/", [](const SiteRequest&) {
        std::this_thread::sleep_for(40ms);
        return redirect(302, "/");
    });
    EXPECT_EQ(failure_of(get(site.url(), {.timeout = 200ms})), HttpErrorKind::Timeout);
}

TEST(Redirects, AreFollowedUpToTheLimit) {
    Site site;
    serve_redirect_chain(site);
    const HttpResponse response = get(site.url("/hop?20")).value();
    EXPECT_EQ(response.final_url, site.url("/hop?0"));
    EXPECT_FALSE(find_header(response.headers, "location"));
    EXPECT_EQ(failure_of(get(site.url("/hop?21"))), HttpErrorKind::Redirects);
    EXPECT_EQ(get(site.url("/hop?1"), {.max_redirects = std::nullopt}).value().status, 302);
}

TEST(Redirects, NeedAnHttpTarget) {
    Site site;
    site.serve("/file", redirect(302, "file:///etc/passwd"));
    site.serve("/nowhere", {.status = 302, .headers = {{"Location", "http://["}}, .body = "stay"});
    site.serve("/latin1", redirect(302, "/caf\xE9?a=b"));
    EXPECT_EQ(text_of(get(site.url("/file"))), "unsupported URL scheme `file`");
    EXPECT_EQ(text_of(get(site.url("/nowhere"))), "stay");
    EXPECT_EQ(get(site.url("/latin1")).value().final_url, site.url("/caf%E9?a=b"));
}

TEST(Redirects, KeepOrDropTheBodyByStatus) {
    for (const auto& [status, method, arrives_as] :
         std::initializer_list<std::tuple<int, std::string, std::string>>{{301, "POST", "GET"},
                                                                          {302, "POST", "GET"},
                                                                          {302, "PUT", "PUT"},
                                                                          {303, "PUT", "GET"},
                                                                          {307, "POST", "POST"},
                                                                          {308, "POST", "POST"}}) {
        SCOPED_TRACE(fmt::format("{} {}", status, method));
        Site site;
        site.serve("/from", redirect(status, "/to"));
        ASSERT_TRUE(HttpClient({}).send({method, site.url("/from"), {{"Content-Type", "a/b"}}, "data"}));
        const SiteRequest arrived = site.requests().at(1);
        EXPECT_EQ(arrived.method, arrives_as);
        EXPECT_EQ(arrived.body + arrived.header("Content-Type"), arrives_as == "GET" ? "" : "dataa/b");
    }
}

TEST(Redirects, CarryCookiesAlongAndCredentialsNoFurtherThanTheOrigin) {
    Site site;
    Site other;
    site.serve("/login", {.status = 302, .headers = {{"Location", "/home"}, {"Set-Cookie", "id=1"}}});
    site.serve("/home", redirect(302, fmt::format("http://localhost:{}/", other.port())));
    const HttpClient client({.jar = std::make_shared<CookieJar>()});
    EXPECT_TRUE(
        client.send({.url = site.url("/login"), .headers = {{"Authorization", "secret"}}}).value().set_cookies.empty());

    EXPECT_EQ(site.requests().at(1).header("Cookie"), "id=1");
    EXPECT_EQ(site.requests().at(1).header("Authorization"), "secret");
    EXPECT_EQ(other.requests().at(0).header("Cookie") + other.requests().at(0).header("Authorization"), "");
}

TEST(Redirects, AreShownToTheCallerBeforeTheyAreSent) {
    Site site;
    serve_redirect_chain(site);
    const auto result = get(site.url("/hop?3"), {.check_hop = [](const Url& url) {
                                return url.query() == "1" ? Result<>(fail("not there")) : Result<>();
                            }});
    EXPECT_EQ(failure_of(result), HttpErrorKind::HopRefused);
    EXPECT_EQ(text_of(result), "not there");
    EXPECT_EQ(site.requests().size(), 2);
}

TEST(Concurrency, ManyRequestsOverlapAndComeBackInOrder) {
    Site site;
    std::latch together(3);
    site.route("/together", [&](const SiteRequest& request) {
        together.arrive_and_wait();
        return redirect(302, "/echo" + request.target.substr("/together"sv.size()));
    });
    site.route("/echo", [](const SiteRequest& request) { return SiteResponse{.body = request.target}; });

    std::vector<HttpRequest> requests{{.url = "no URL"}};
    for (int i = 1; i < 70; ++i)
        requests.push_back({.url = site.url(fmt::format("/{}?{}", i <= 3 ? "together" : "echo", i))});
    const auto results = HttpClient({}).send_all(requests);

    ASSERT_EQ(results.size(), requests.size());
    EXPECT_FALSE(results[0]);
    for (size_t i = 1; i < results.size(); ++i)
        EXPECT_EQ(text_of(results[i]), fmt::format("/echo?{}", i));
}

TEST(Concurrency, ThreadsShareOneClientAndNoneWaitsForAnother) {
    Site site;
    std::latch others_done(4);
    site.route("/slow", [&](const SiteRequest&) {
        others_done.wait();
        return SiteResponse{.body = "last"};
    });
    site.route("/echo", [](const SiteRequest& request) { return SiteResponse{.body = request.target}; });

    const HttpClient client({});
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&, thread] {
            for (int i = 0; i < 20; ++i) {
                const std::string target = fmt::format("/echo?{}-{}", thread, i);
                EXPECT_EQ(text_of(client.get(site.url(target))), target);
            }
            others_done.count_down();
        });
    }
    EXPECT_EQ(text_of(client.get(site.url("/slow"))), "last");
}

TEST(Concurrency, AThreadWhoseTransferEndedDoesNotWaitForTheDriversNextTurn) {
    // The thread that drives the pool sleeps up to a second between turns while its connections are quiet. The slow
    // answer is held back for less than that after the quick one has gone out, so a thread that waited for that turn
    // to end would come back only after the slow answer.
    Site site;
    std::latch slow_arrived(1), quick_answered(1);
    std::promise<void> quick_returned;
    std::atomic<bool> answered_slow_after_quick = false;
    site.route("/slow", [&](const SiteRequest&) {
        slow_arrived.count_down();
        quick_answered.wait();
        answered_slow_after_quick = quick_returned.get_future().wait_for(800ms) == std::future_status::ready;
        return SiteResponse{.body = "slow"};
    });
    site.route("/quick", [&](const SiteRequest&) {
        quick_answered.count_down();
        return SiteResponse{.body = "quick"};
    });

    const HttpClient client({});
    std::jthread slow([&] { EXPECT_EQ(text_of(client.get(site.url("/slow"))), "slow"); });
    // From here the slow request's thread drives the pool, and the quick one ends in its turns.
    slow_arrived.wait();
    EXPECT_EQ(text_of(client.get(site.url("/quick"))), "quick");
    quick_returned.set_value();
    slow.join();
    EXPECT_TRUE(answered_slow_after_quick);
}

} // namespace
} // namespace mavo::test
