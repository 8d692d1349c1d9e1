#include "agent/surfaces.h"
#include "base/text.h"
#include "support/apps.h"
#include "support/json.h"
#include "support/process.h"
#include "support/site.h"
#include "support/sockets.h"

#include <gmock/gmock.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <map>
#include <set>
#include <thread>

namespace mavo::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

/// Standard output as one JSON value a line.
std::vector<Json> rows_of(const Outcome& outcome) {
    std::vector<Json> rows;
    for (const std::string_view line : split(outcome.out, '\n')) {
        if (!line.empty())
            rows.push_back(parse_json(line).value());
    }
    return rows;
}

Outcome batch(Words args, std::string input = "") {
    args.insert(args.begin(), "batch");
    return run_mavo(std::move(args), {.input = std::move(input)});
}

TEST(BatchCommandLine, RefusesWhatItCannotUse) {
    const std::pair<Words, std::string> cases[] = {
        {{}, "no URLs given"},
        {{"--parallel", "0", "u"}, "--parallel must be >= 1"},
        {{"--parallel", "-1", "u"}, "--parallel: invalid usize `-1`: invalid digit found in string"},
        {{"--parallel", "+", "u"}, "--parallel: invalid usize `+`: invalid digit found in string"},
        {{"u", "--parallel"}, "--parallel needs a value"},
        {{"u", "--timeout-per-url"}, "--timeout-per-url needs a value"},
        {{"u", "--include"}, "--include needs a value"},
        {{"--timeout", "5", "u"}, "--timeout: invalid duration `5`: need a unit (ms, us, s, m), e.g. `5s`"},
        {{"--timeout", "1 s", "u"}, "--timeout: invalid duration number `1 ` in `1 s`: invalid digit found in string"},
        {{"--timeout", "307445734561825861m", "u"}, "--timeout: duration `307445734561825861m` too large"},
        {{"--verbose", "u"}, "unknown flag `--verbose`"},
        {{"--", "u"}, "unknown flag `--`"},
    };
    for (const auto& [args, message] : cases) {
        const Outcome outcome = batch(args);
        EXPECT_EQ(outcome.status, 2) << outcome;
        EXPECT_EQ(outcome.out, "");
        EXPECT_THAT(outcome.err, StartsWith(message + "\nusage: mavo batch [open|read] <urls...>")) << outcome;
        EXPECT_THAT(outcome.err, HasSubstr("\nstdin mode: cat urls.txt | mavo batch [open|read]\n"));
    }
}

TEST(BatchCommandLine, TakesUrlsFromArgumentsThenStandardInput) {
    // Bare words are no URLs, so every row is an invalid_url row, in URL order with one worker.
    const std::pair<std::pair<Words, std::string>, std::vector<std::string>> cases[] = {
        {{{"--parallel", "1", "u1"}, "a\n\n# skipped\n  b  \r\nc#d"}, {"u1", "a", "b", "c#d"}},
        {{{"open", "read", "-v", "--parallel", "1"}, ""}, {"read", "-v"}},
        {{{"--parallel", "1", "x", "read"}, ""}, {"x", "read"}},
        {{{"--parallel", "1", "read", "", "x"}, ""}, {"", "x"}},
    };
    for (const auto& [input, urls] : cases) {
        const Outcome outcome = batch(input.first, input.second);
        EXPECT_EQ(outcome.status, 1) << outcome;
        std::vector<std::string> seen;
        for (const Json& row : rows_of(outcome)) {
            EXPECT_EQ(
                row,
                (Json{{"url", row.at("url")}, {"ok", false}, {"error", "invalid_url: relative URL without a base"}}));
            seen.push_back(row.at("url"));
        }
        EXPECT_EQ(seen, urls) << outcome;
    }

    const Outcome clamped = batch({"--parallel", "40", "u"});
    EXPECT_EQ(clamped.err, "--parallel clamped from 40 to hard max 32\n");
    EXPECT_EQ(batch({"--parallel", "32", "u"}).err, "");
    EXPECT_EQ(batch({"--timeout", "307445734561825860m", "u"}).status, 1);
    EXPECT_EQ(run_shell("printf 'a\\xff\\n' | $mavo batch u").status, 2);
}

/// Answers each request once and closes: well, slowly, by resetting the connection, with bytes that are no HTTP, or
/// well but only once the server ends, as the path's first word says; or, for "kept", well and then the next request
/// on the same connection. It uses bare sockets because the thread
/// sanitizer cannot see how cpp-httplib, built without it, hands its request tables from one worker to the next, and
/// reports a race whenever one of its workers is still inside an answer that is held.
class RawServer {
public:
    RawServer() : listener_(test::listen_on_any_port()), port_(test::port_of(listener_)) {
        accepter_ = std::thread([this] { accept_all(); });
    }

    ~RawServer() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
            release_.notify_all();
        }
        stopping_ = true;
        shutdown(listener_.get(), SHUT_RDWR);
        accepter_.join();
        for (std::thread& connection : connections_)
            connection.join();
    }

    std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

private:
    void accept_all() {
        while (!stopping_) {
            const int fd = accept(listener_.get(), nullptr, nullptr);
            if (fd < 0)
                continue;
            connections_.emplace_back([this, fd] { answer(fd); });
        }
    }

    void answer(int fd) {
        const std::string body = "<title>Fine</title><h1>Fine</h1>" + std::string(2000, 'x');
        std::string request;
        const auto word = [&](std::string_view name) { return request.find("GET /" + std::string(name)) == 0; };
        for (;;) {
            request.assign(4096, '\0');
            const ssize_t got = recv(fd, request.data(), request.size(), 0);
            request.resize(std::max<ssize_t>(got, 0));
            if (!word("kept"))
                break;
            send_all(fd, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: {}\r\n\r\n{}",
                                     body.size(), body));
        }
        if (word("reset")) {
            const linger abort{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        } else if (word("malformed")) {
            send_all(fd, "this is no HTTP\r\n\r\n");
        } else {
            if (word("slow"))
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (word("held")) {
                std::unique_lock lock(mutex_);
                release_.wait(lock, [&] { return released_; });
            }
            send_all(fd, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: {}\r\n"
                                     "Connection: close\r\n\r\n{}",
                                     body.size(), body));
        }
        close(fd);
    }

    static void send_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
    }

    FileDescriptor listener_;
    int port_;
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::condition_variable release_;
    bool released_ = false;
    std::thread accepter_;
    std::vector<std::thread> connections_;
};

/// A page, a page with an error status, and a page whose answer waits until the test ends.
class BatchRun : public testing::Test {
protected:
    void SetUp() override {
        site_.page("/timeout-guide", "<title>Guide</title><h1>Time</h1>out");
        site_.serve("/missing", {.status = 404, .body = "<title>Gone</title><h1>Gone</h1>x"});
    }

    std::string held_url() const { return raw_.url("/held"); }

    Site site_;
    RawServer raw_;
};

TEST_F(BatchRun, PrintsAPageRowForEveryFetchedPage) {
    const Outcome outcome = batch({"--parallel", "1", site_.url("/timeout-guide"), site_.url("/missing"),
                                   "http://127.0.0.1:" + std::to_string(site_.port())});
    ASSERT_EQ(outcome.status, 0) << outcome;
    const std::vector<Json> rows = rows_of(outcome);
    ASSERT_EQ(rows.size(), 3u) << outcome;

    EXPECT_EQ(rows[0].at("ok"), true);
    EXPECT_EQ(rows[0].at("partial"), false);
    EXPECT_EQ(rows[0].at("partial_reason"), "ok");
    EXPECT_EQ(rows[0].at("failed_scripts"), Json::array());
    EXPECT_EQ(rows[0].at("console_errors_count"), 0);
    EXPECT_EQ(rows[0].at("title"), "Guide");
    EXPECT_EQ(rows[0].at("plat_hash").get<std::string>().size(), 64u);
    EXPECT_FALSE(rows[0].contains("error"));
    // The row's own "url" and "ok" lead; the page's members follow in byte order, its "url" among them.
    const std::string first(split(outcome.out, '\n')[0]);
    EXPECT_THAT(first, StartsWith("{\"url\":\"" + site_.url("/timeout-guide") + "\",\"ok\":true,\"actions\":"));
    EXPECT_THAT(first, HasSubstr(",\"url\":\"" + site_.url("/timeout-guide") + "\"}"));

    EXPECT_EQ(rows[1].at("ok"), false);
    EXPECT_EQ(rows[1].at("partial"), true);
    EXPECT_EQ(rows[1].at("partial_reason"), "http_404");
    EXPECT_FALSE(rows[1].contains("error"));
    EXPECT_EQ(rows[2].at("url"), site_.url("/"));
}

TEST_F(BatchRun, ClassesAFailureByItsKindAndNotByTheWordsOfItsUrl) {
    const std::string closed = "http://127.0.0.1:1";
    const Outcome outcome = batch({"--parallel", "1", closed + "/timeout-guide", closed + "/tls-dns-certificate"});
    EXPECT_EQ(outcome.status, 1) << outcome;
    for (const Json& row : rows_of(outcome)) {
        EXPECT_THAT(row.at("error").get<std::string>(), StartsWith("connection_refused: I/O error: HTTP error: "))
            << row;
        EXPECT_EQ(row.size(), 3u) << row;
    }
    EXPECT_EQ(rows_of(outcome).size(), 2u) << outcome;
}

TEST_F(BatchRun, EndsAFetchAtItsDeadline) {
    const std::pair<std::string, std::string> cases[] = {
        {"0s", "timeout: after 0ms"}, {"1500ms", "timeout: after 1500ms"}, {"250us", "timeout: after 0ms"}};
    for (const auto& [timeout, error] : cases) {
        const Outcome outcome = batch({"--timeout", timeout, held_url()});
        EXPECT_EQ(outcome.status, 1) << outcome;
        const std::vector<Json> expected{Json{{"url", held_url()}, {"ok", false}, {"error", error}}};
        EXPECT_EQ(rows_of(outcome), expected) << timeout;
    }
}

TEST_F(BatchRun, FailFastEndsWithoutWaitingForTheJobsUnderWay) {
    // The held page would keep a run that waited for its jobs from ever ending.
    const Outcome failing = batch({"--fail-fast", "--parallel", "2", held_url(), "bad"});
    EXPECT_EQ(failing.status, 1) << failing;
    EXPECT_EQ(rows_of(failing).size(), 1u) << failing;

    const Outcome after_ok =
        batch({"--fail-fast", "--parallel", "1", site_.url("/timeout-guide"), site_.url("/timeout-guide"), "bad", "x"});
    EXPECT_EQ(after_ok.status, 0) << after_ok;
    EXPECT_EQ(rows_of(after_ok).size(), 3u) << after_ok;

    const Outcome flipped = batch({"--fail-fast", "--continue-on-error", "--parallel", "1", "bad", "x"});
    EXPECT_EQ(rows_of(flipped).size(), 2u) << flipped;
}

TEST_F(BatchRun, ChecksTheIncludeWordsForBothVerbs) {
    for (const std::string verb : {"open", "read"}) {
        const Outcome outcome = batch({verb, "--include", "text,bogus,x", held_url()});
        EXPECT_EQ(outcome.status, 2) << outcome;
        // Unlike `read`, the envelope lists the valid keys too.
        const std::string message =
            "unknown --include key(s): bogus, x (valid: text,forms,cookies,console,framework,scripts)";
        EXPECT_EQ(outcome.err, message + "\n");
        EXPECT_EQ(outcome.json(),
                  (Json{{"ok", false}, {"error", {{"code", "unknown_include_key"}, {"message", message}}}}));
    }
    // Open ignores the surfaces.
    const Outcome plain = batch({site_.url("/timeout-guide")});
    const Outcome chosen = batch({"--include", "text,tree", "--js-fetch", site_.url("/timeout-guide")});
    EXPECT_EQ(plain.out, chosen.out);
}

TEST(BatchRead, AddsTheChosenSurfacesOfThePageItsScriptsLeft) {
    Site site;
    site.route("/", [](const SiteRequest&) {
        return SiteResponse{.headers = {{"Set-Cookie", "a=1; HttpOnly"},
                                        {"Set-Cookie", "a=2"},
                                        {"Set-Cookie", "a=3"},
                                        {"Set-Cookie", "b=4; Domain=.127.0.0.1; Path=/x"}},
                            .body = "<title>Shop</title><h1>Shop</h1><form action=/buy><input name=q></form>"
                                    "<script>document.body.append('hydrated'); console.error('oops')</script>"};
    });
    const Outcome outcome = batch({"read", site.url("/")});
    ASSERT_EQ(outcome.status, 0) << outcome;
    const Json row = rows_of(outcome).at(0);
    EXPECT_THAT(row.at("text").get<std::string>(), HasSubstr("hydrated"));
    EXPECT_EQ(row.at("cookies"), json(R"([
        {"domain": "127.0.0.1", "host_only": true, "name": "a", "path": "/", "value": "2"},
        {"domain": "127.0.0.1", "host_only": false, "name": "b", "path": "/x", "value": "4"}])"));
    EXPECT_EQ(
        row.at("scripts"),
        json(R"({"executed": 1, "executed_with_error": 0, "external_handled": 0, "skipped_non_script_type": 0})"));
    EXPECT_EQ(row.at("console_errors_count"), 1);
    EXPECT_EQ(row.at("framework"), "vanilla");
    EXPECT_EQ(row.at("forms").size(), 1u);
    EXPECT_EQ(row.at("console").at(0).at("level"), "error");
    // The model is that of the page as fetched.
    EXPECT_EQ(row.at("title"), "Shop");

    const Outcome none = batch({"read", "--include", "", site.url("/")});
    const Json bare = rows_of(none).at(0);
    for (const std::string key : {"text", "forms", "cookies", "console", "framework", "scripts"})
        EXPECT_FALSE(bare.contains(key)) << key;
    for (const std::string key : {"partial", "partial_reason", "failed_scripts", "console_errors_count", "plat_hash"})
        EXPECT_TRUE(bare.contains(key)) << key;
}

TEST(BatchRead, MarksARowWhoseFormsReachedTheirCapAsPartial) {
    Site site;
    const std::string url = site.page("/", forms_page(agent::FORM_CONTROL_CAP / 500 + 1, 500));
    const Json row = rows_of(batch({"read", "--include", "forms", url})).at(0);
    EXPECT_EQ(row.at("ok"), false);
    EXPECT_EQ(row.at("partial_reason"), "forms_truncated");
    // The forms before fill the cap exactly, so the last one has no room and is left out.
    EXPECT_EQ(row.at("forms").size(), agent::FORM_CONTROL_CAP / 500);
    EXPECT_EQ(row.at("forms").back().at("inputs").size(), 500u);
    // Forms that are not asked for are not made, so nothing is cut.
    EXPECT_EQ(rows_of(batch({"read", "--include", "text", url})).at(0).at("partial_reason"), "ok");
}

TEST(BatchRead, StopsThePageScriptsOfAUrlAtItsTimeoutAndGoesOn) {
    Site site;
    const std::string looping = site.page("/loop", "<title>Loop</title><script>for (;;) {}</script>");
    const std::string crashing = site.page("/crash", "<title>Crash</title><h1>A</h1><script>nope()</script>");
    const Outcome outcome = batch({"read", "--timeout-per-url", "1s", looping, crashing});
    EXPECT_EQ(outcome.status, 1) << outcome;
    std::map<std::string, Json> rows;
    for (const Json& row : rows_of(outcome))
        rows[row.at("url")] = row;
    EXPECT_EQ(rows.at(looping), (Json{{"url", looping}, {"ok", false}, {"error", "timeout: after 1s"}}));
    EXPECT_EQ(rows.at(crashing).at("partial_reason"), "script_crash");
    EXPECT_EQ(rows.at(crashing).at("ok"), false);
}

/// A page that holds `mib` MiB and then stays away from the interrupt for two minutes (`overstay`, which only the
/// batch of `overstaying_executable` has), so that its engine is left running.
std::string overstaying_page(size_t mib) {
    return fmt::format("<title>Overstays</title><h1>Busy</h1><script>const s = 'x'.repeat({} << 20); "
                       "overstay(120000)</script>",
                       mib);
}

TEST(BatchRead, CountsWhatEnginesGivenUpOnStillHoldAgainstItsRowsAndLosesNoRow) {
    Site site;
    site.page("/230", overstaying_page(230));
    site.page("/200", overstaying_page(200));
    const std::string calm = site.page("/calm", "<title>Calm</title><h1>Calm</h1><p>Still.");
    // Making a string of 230 MiB takes over a second under the load of a whole run of the tests, and a sanitizer's
    // build takes several to compile the page's script and start a row's engine as well: a page stopped at its
    // deadline before it holds its string leaves nothing behind.
    const std::string timeout = UNDER_SANITIZER ? "10s" : "3s";
    const std::string timed_out = "timeout: after " + timeout;
    const struct {
        std::string name;
        std::string parallel;
        /// In kilobytes, as `ulimit -v` takes it; a sanitizer's build runs without, as it reserves far more.
        int cap;
        /// Each URL, and how its row begins: with its error, or with "partial_reason" and the reason.
        std::vector<std::pair<std::string, std::string>> rows;
        int status;
    } cases[] = {
        // Beside an engine left behind that holds 230 MiB, a small page's engine starts where its first megabytes fit.
        {"one row at a time", "1", 1'500'000, {{site.url("/230"), timed_out}, {calm, "partial_reason ok"}}, 0},
        // Two engines left behind hold 400 MiB of the 683 MiB that the process may take: what is left is too little for
        // a page that holds 200 MiB, which ends in its engine's own error, and enough for one that holds little.
        {"two rows at a time",
         "2",
         700'000,
         {{site.url("/200?1"), timed_out},
          {site.url("/200?2"), timed_out},
          {site.url("/200?3"), UNDER_SANITIZER ? timed_out : "partial_reason script_crash"},
          {calm, "partial_reason ok"}},
         0},
    };
    std::vector<std::unique_ptr<Process>> runs;
    for (const auto& c : cases) {
        std::string input;
        for (const auto& [url, shown] : c.rows)
            input += url + '\n';
        // Engines that are given up on go on beside the rows, and what they hold counts against the rows' engines.
        const std::string cap = UNDER_SANITIZER ? "" : fmt::format("ulimit -v {} && ", c.cap);
        runs.push_back(std::make_unique<Process>(
            Words{"bash", "-c",
                  cap + "exec \"$0\" batch read --parallel " + c.parallel + " --timeout-per-url " + timeout,
                  overstaying_executable()},
            RunOptions{.input = input}));
    }
    for (size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        const Outcome outcome = runs[index]->wait();
        EXPECT_EQ(outcome.status, c.status) << c.name << outcome;
        std::map<std::string, Json> rows;
        for (const Json& row : rows_of(outcome))
            rows[row.at("url")] = row;
        EXPECT_EQ(rows.size(), c.rows.size()) << c.name << outcome;
        for (const auto& [url, shown] : c.rows) {
            if (!rows.contains(url)) {
                ADD_FAILURE() << c.name << ": no row for " << url;
                continue;
            }
            const Json& row = rows.at(url);
            const std::string seen = row.contains("error")
                                         ? row.at("error").get<std::string>()
                                         : "partial_reason " + row.at("partial_reason").get<std::string>();
            EXPECT_THAT(seen, StartsWith(shown)) << c.name << ": " << url;
        }
    }
}

TEST(BatchLoad, RowsOnManyThreadsShareOnePoolOfConnectionsAndEachEndsWhole) {
    // Rows end while others go on over the same connections, so that one cleans up its requests while another drives
    // the pool: under the thread sanitizer, a race between them ends the run.
    RawServer server;
    std::string input;
    for (int index = 0; index < 40; ++index)
        input += server.url(fmt::format("/kept/{}", index)) + '\n';
    const Outcome outcome = batch({"open", "--parallel", "8"}, input);
    EXPECT_EQ(outcome.status, 0) << outcome;
    EXPECT_EQ(outcome.err, "");
    const std::vector<Json> rows = rows_of(outcome);
    EXPECT_EQ(rows.size(), 40u);
    for (const Json& row : rows)
        EXPECT_EQ(row.at("ok"), true) << row;
}

TEST(BatchLoad, PrintsARowAsItsPageEndsWhileAnotherRowsTransferGoesOn) {
    // The slow page's row drives the pool of connections while the quick one ends, and the slow answer is held back
    // for less than the driver's longest sleep between turns, so that a quick row that waited for the driver's next
    // turn would be printed at best beside the slow one.
    Site site;
    std::latch quick_answered(1);
    site.route("/slow", [&](const SiteRequest&) {
        quick_answered.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return SiteResponse{.body = "<title>Slow</title>"};
    });
    site.route("/quick", [&](const SiteRequest&) {
        quick_answered.count_down();
        return SiteResponse{.body = "<title>Quick</title>"};
    });
    const Outcome outcome = batch({"open", "--parallel", "2", site.url("/slow"), site.url("/quick")});
    ASSERT_EQ(outcome.status, 0) << outcome;
    const std::vector<Json> rows = rows_of(outcome);
    ASSERT_EQ(rows.size(), 2u) << outcome;
    EXPECT_EQ(rows[0].at("url"), site.url("/quick"));
    EXPECT_EQ(rows[1].at("url"), site.url("/slow"));
}

TEST(BatchLoad, PrintsOneWholeRowForEachOfManyMixedUrls) {
    RawServer server;
    const char* kinds[] = {"good", "slow", "reset", "malformed"};
    std::string input;
    std::map<std::string, std::string> kind_of;
    for (int i = 0; i < 2000; ++i) {
        const std::string url = server.url(fmt::format("/{}/{}", kinds[i % 4], i));
        kind_of[url] = kinds[i % 4];
        input += url + '\n';
    }
    const Outcome outcome = batch({"--parallel", "32"}, input);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::set<std::string> seen;
    for (const Json& row : rows_of(outcome)) {
        const std::string url = row.at("url");
        EXPECT_TRUE(seen.insert(url).second) << url;
        const std::string& kind = kind_of.at(url);
        if (kind == "good" || kind == "slow") {
            EXPECT_EQ(row.at("ok"), true) << row;
        } else {
            EXPECT_EQ(row.at("ok"), false) << row;
            EXPECT_THAT(row.at("error").get<std::string>(), StartsWith("fetch: I/O error: ")) << row;
        }
    }
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_EQ(outcome.err, "");
}

} // namespace
} // namespace mavo::test
