#include "base/text.h"
#include "support/process.h"
#include "support/site.h"

#include <gmock/gmock.h>

// What the bodies of many transfers at once make the executable hold: each draws on the process's account as it
// arrives and is decoded, so that one that finds no room fails alone, and every row or answer still comes.
namespace mavo::test {
namespace {

using testing::HasSubstr;

/// A page of 200 MB of text sent as 200 KB of gzip; a body without end; pages whose scripts fetch four bodies of
/// 64 MB, two by `fetch` and two by XHR, and show what came of each.
void serve_heavy_transfers(Site& site) {
    const TempDir files;
    const Outcome zipped =
        run_shell("head -c 200000000 /dev/zero | tr '\\0' a | gzip -1 > inflating.gz", {.directory = files.path()});
    EXPECT_EQ(zipped.status, 0) << zipped;
    site.serve("/inflating", {.headers = {{"Content-Encoding", "gzip"}}, .body = files.read("inflating.gz")});
    site.serve("/endless", {.body = std::string(64 << 10, 'a'), .endless = true});
    site.serve("/large", {.type = "text/plain", .body = std::string(64 << 20, 'a')});
    site.page("/fetches",
              "<title>Fetches</title><script>const xhr = i => new Promise(done => {"
              "const x = new XMLHttpRequest(); x.open('GET', '/large?x' + i);"
              "x.onload = () => done(x.responseText.length); x.onerror = () => done('error');"
              "x.send() });"
              "const take = i => fetch('/large?f' + i).then(r => r.text()).then(t => t.length, e => e.name);"
              "Promise.all([take(1), xhr(2), take(3), xhr(4)])"
              ".then(s => { document.title = 'done ' + s.join() })</script>");
}

std::string lines_of(const Site& site, std::string_view path, int count) {
    std::string urls;
    for (int index = 0; index < count; ++index)
        urls += site.url(fmt::format("{}?{}", path, index)) + "\n";
    return urls;
}

TEST(TransferMemory, ManyLargeBodiesAtOnceFailAloneWithinTheirBound) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    serve_heavy_transfers(site);
    struct Case {
        std::string input;
        std::string script;
        /// What every row shows, in standard output, counted: a page whose engine found no room for a body shows it in
        /// its own way, as a failed request, a script that ran out of memory or a row's error.
        std::string shown;
        int rows;
    };
    const Case cases[] = {
        {"pages fetching four bodies of 64 MB, on 16 slots",
         "printf '" + lines_of(site, "/fetches", 16) + "' | $mavo batch read --js-fetch --parallel 16", R"("url":")",
         16},
        {"pages of gzip that inflate to 200 MB, on 8 slots",
         "printf '" + lines_of(site, "/inflating", 8) + "' | $mavo batch read --parallel 8", R"("url":")", 8},
        {"bodies without end, on 8 slots",
         "printf '" + lines_of(site, "/endless", 8) + "' | $mavo batch read --parallel 8", R"("url":")", 8},
    };
    for (const Case& run : cases) {
        const Outcome outcome = run_shell(
            fmt::format("ulimit -v 1500000 && {} > rows; s=$?; grep -c '{}' rows; exit $s", run.script, run.shown));
        EXPECT_THAT(outcome.status, testing::AnyOf(0, 1)) << run.input << outcome;
        EXPECT_EQ(outcome.out, fmt::format("{}\n", run.rows)) << run.input << outcome;
        EXPECT_THAT(outcome.err, testing::Not(HasSubstr("out of memory"))) << run.input;
    }
}

// A body that has arrived is weighed once: the page's memory takes over what its transfer drew for it, rather than
// asking the process for it again. Each cap leaves room for the body once beside the page, and not twice.
TEST(TransferMemory, APageTakesOverTheRoomOfABodyThatArrived) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    site.serve("/large", {.type = "text/plain", .body = std::string(100'000'000, 'a')});
    site.page("/fetch", "<title>T</title><script>fetch('/large').then(r => { document.title = 'fetched ' + r.status },"
                        " e => { document.title = e.message })</script>");
    site.page("/xhr", "<title>T</title><script>const x = new XMLHttpRequest(); x.open('GET', '/large');"
                      "x.onloadend = () => { document.title = 'xhr ' + x.status + ' ' + x.responseText.length };"
                      "x.send()</script>");
    const CappedRun cases[] = {
        {"a body that a fetch keeps", 240'000, "$mavo read --no-sign --js-fetch " + site.url("/fetch"), 0,
         R"("title":"fetched 200")"},
        {"a body that an XHR makes its text of", 310'000, "$mavo read --no-sign --js-fetch " + site.url("/xhr"), 0,
         R"("title":"xhr 200 100000000")"},
    };
    for (const CappedRun& run : cases) {
        const Outcome outcome = run_capped(run);
        EXPECT_THAT(replace_all(outcome.out, "\": ", "\":"), HasSubstr(run.shown)) << run.input;
    }
}

TEST(TransferMemory, TheServerAnswersEveryRequestWhileBodiesFindNoRoom) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    serve_heavy_transfers(site);
    const std::string plain = site.page("/plain", "<title>Plain</title><h1>Plain</h1><a href=/x>x</a>");
    // Sent at once: opens of the inflating page, of the body without end and of a plain page, and reads of the last.
    std::string requests;
    constexpr int REQUESTS = 48;
    for (int id = 1; id <= REQUESTS; ++id) {
        const std::string url = id % 4 == 0   ? plain
                                : id % 4 == 1 ? site.url(fmt::format("/inflating?{}", id))
                                : id % 4 == 2 ? site.url(fmt::format("/endless?{}", id))
                                              : site.url(fmt::format("/fetches?{}", id));
        requests += fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"open","params":{{"url":"{}"}}}})"
                                "\n",
                                id, url);
    }
    requests += R"({"jsonrpc":"2.0","id":0,"method":"ping"})"
                "\n";
    const Outcome outcome = run_shell(
        fmt::format("ulimit -v 1500000 && printf '%s' '{}' | $mavo serve > answers; s=$?; grep -c '\"id\":' answers; "
                    "grep -c '\"id\":0,\"result\"' answers; exit $s",
                    requests));
    EXPECT_EQ(outcome.status, 0) << outcome;
    EXPECT_EQ(outcome.out, fmt::format("{}\n1\n", REQUESTS + 1)) << outcome;
    EXPECT_THAT(outcome.err, testing::Not(HasSubstr("out of memory")));
}

} // namespace
} // namespace mavo::test
