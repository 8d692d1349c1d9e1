/*
 * Runs `mavo search` as a child process and checks its exit status, its stderr and the JSON on its
 * stdout. Where a test needs an engine to answer, a local Site plays a searxng instance, named by
 * --searx-url or by MAVO_SEARX_URL, and its record of requests shows what was asked of it. The
 * statuses tell the outcomes apart: 2 for refused arguments, 1 where the requested engine gave
 * nothing usable, 0 for a result.
 */
#include "base/json.h"
#include "support/process.h"
#include "support/site.h"

#include <gtest/gtest.h>

namespace mavo::test {
namespace {

// Compared whole with what the verb prints, so a change to its usage text has to be made here too.
constexpr std::string_view USAGE =
    "usage: mavo search <query> [--limit N] [--engines mojeek,brave,marginalia,ddg,ddg-lite,searxng,wiki] "
    "[--searx-url URL] [--timeout DUR]";

TEST(SearchVerb, RefusesBadArgumentsWithAnEnvelope) {
    const std::string usage(USAGE);
    struct Case {
        Words args;
        std::string code;
        std::string message;
    };
    // Near neighbours differ on purpose: 0 is a number that fails the range check, while -1 is
    // already refused as no integer. A flag takes the next word as its value whatever it looks
    // like, so `--limit --engines` complains of `--engines`. Engine names are matched by case, and
    // a query of blanks counts as empty.
    const Case cases[] = {
        {{}, "invalid_argument", usage},
        {{"--help"}, "invalid_argument", usage},
        {{"   "}, "empty_query", "<query> must not be empty"},
        {{""}, "empty_query", "<query> must not be empty"},
        {{"a", "b"}, "invalid_argument", "unexpected positional `b` — only one <query> allowed\n\n" + usage},
        {{"q", "--limit", "0"}, "invalid_argument", "--limit must be >= 1"},
        {{"q", "--limit", "-1"}, "invalid_argument", "--limit must be an integer, got `-1`"},
        {{"q", "--limit", "1.5"}, "invalid_argument", "--limit must be an integer, got `1.5`"},
        {{"q", "--limit", "--engines", "ddg"}, "invalid_argument", "--limit must be an integer, got `--engines`"},
        {{"q", "--limit"}, "invalid_argument", "--limit requires a value"},
        {{"q", "--engines", " , "}, "invalid_argument", "--engines must list at least one engine"},
        {{"q", "--engines", "DDG"},
         "invalid_argument",
         "unknown engine `DDG` — supported: mojeek, brave, marginalia, ddg, ddg-lite, searxng, wiki"},
        {{"q", "--timeout", "soon"}, "invalid_argument", "--timeout: expected a number before the unit in `soon`"},
        {{"q", "--bogus"}, "invalid_argument", "unknown flag: --bogus\n\n" + usage},
    };
    for (const Case& test : cases) {
        const Outcome outcome = run_mavo([&] {
            Words words = {"search"};
            words.insert(words.end(), test.args.begin(), test.args.end());
            return words;
        }());
        EXPECT_EQ(outcome.status, 2) << outcome;
        // The same message goes out twice: as plain text with one newline on stderr, and within
        // the JSON envelope on stdout.
        EXPECT_EQ(outcome.err, test.message + "\n");
        EXPECT_EQ(outcome.json(), Json({{"ok", false}, {"error", {{"code", test.code}, {"message", test.message}}}}));
    }
}

TEST(SearchVerb, PrintsTheMergedResultOfAnInstance) {
    Site site;
    // Two results, so that the limit of one has something to drop.
    site.route("/search", [](const SiteRequest&) {
        return SiteResponse{.type = "application/json",
                            .body = R"({"results": [{"title": "A", "url": "https://a.example/", "content": "c"},
                                                   {"title": "B", "url": "https://b.example/"}]})"};
    });
    // A word with a single dash is taken as the query, unlike `--bogus` above, and `+1` is read as
    // 1.
    const Outcome outcome =
        run_mavo({"search", "-x", "--engines", "searxng", "--searx-url", site.url("/"), "--limit", "+1", "--json"});
    ASSERT_EQ(outcome.status, 0) << outcome;
    // Compared as text, not as parsed JSON, so that the layout and the final newline are checked
    // as well.
    EXPECT_EQ(
        outcome.out,
        to_pretty_json(Json{
            {"query", "-x"},
            {"engines_used", {"searxng"}},
            {"results",
             {{{"rank", 1}, {"title", "A"}, {"url", "https://a.example/"}, {"snippet", "c"}, {"source", "searxng"}}}},
            {"knowledge", nullptr},
            {"errors", Json::array()},
            {"blocked", nullptr},
        }) + "\n");
    // The slash that ends the instance's URL is not doubled, and the limit is not sent: the cut to
    // one result happens in mavo.
    EXPECT_EQ(site.requests().at(0).target, "/search?q=-x&format=json");
}

TEST(SearchVerb, FailsWhenEveryEngineWasBlocked) {
    Site site;
    site.serve("/search", {.status = 403});
    const Outcome refused =
        run_mavo({"search", "q", "--engines", "searxng"}, {.env = {{"MAVO_SEARX_URL", site.url()}}});
    EXPECT_EQ(refused.status, 1) << refused;
    EXPECT_EQ(refused.json()["errors"][0]["message"],
              "searxng instance refused the request (HTTP 403) — check instance ACL");
    EXPECT_EQ(refused.err, "search: every backend was blocked (searxng); see errors[] in the output\n");

    // A variable of blanks counts as unset. The engine is skipped with a notice, yet the run ends
    // as a blocked one does.
    const Outcome missing = run_mavo({"search", "q", "--engines", "searxng"}, {.env = {{"MAVO_SEARX_URL", "  "}}});
    EXPECT_EQ(missing.status, 1) << missing;
    EXPECT_EQ(missing.err, "searxng engine requested but no --searx-url / MAVO_SEARX_URL set; skipping\n"
                           "search: every backend was blocked (searxng); see errors[] in the output\n");
}

TEST(SearchVerb, TheGuardKeepsAnInstanceOnThisMachineUnasked) {
    Site site;
    site.serve("/search", {.type = "application/json", .body = R"({"results": []})"});
    const Outcome outcome =
        run_mavo({"search", "q", "--engines", "searxng", "--searx-url", site.url(), "--no-private-networks"});
    EXPECT_EQ(outcome.status, 1) << outcome;
    EXPECT_TRUE(std::string(outcome.json()["errors"][0]["message"]).contains("private_network_blocked")) << outcome;
    // The refusal comes before any request, not after an answer.
    EXPECT_TRUE(site.requests().empty());
    // The same search without the flag succeeds, which ties the refusal to the guard; an empty
    // list of results is no failure.
    EXPECT_EQ(run_mavo({"search", "q", "--engines", "searxng", "--searx-url", site.url()}).status, 0);
}

} // namespace
} // namespace mavo::test
