/*
 * Checks how engine names, engine lists, engine outcomes and result addresses become the values a
 * search works with. record_engine_outcome takes one engine's outcome, updates the cooldowns and
 * the report passed to it and returns the rows to use, so the tests look at the return value and
 * at both objects. result_url_key reduces an address to a text by which two hits can be told to be
 * the same page.
 */
#include "base/json.h"
#include "search/engine.h"

#include <gtest/gtest.h>

namespace mavo::search {
namespace {

TEST(SearchEngine, NamesMatchExactly) {
    EXPECT_EQ(engine_from_name("ddg-lite"), SearchEngine::DdgLite);
    EXPECT_EQ(engine_from_name("wiki"), SearchEngine::Wiki);
    // The match is by exact characters: a capital, a leading blank or a blank in place of the
    // hyphen gives nullopt, as does the empty name.
    for (auto name : {"Brave", "wikipedia", "DDG", " ddg", "ddg lite", ""})
        EXPECT_EQ(engine_from_name(name), std::nullopt) << name;
}

TEST(SearchEngine, ListsAreTrimmedAndRepeatsDropped) {
    using enum SearchEngine;
    EXPECT_EQ(parse_search_engines("ddg,ddg,brave").value(), (std::vector{Ddg, Brave}));
    // Items that are blank after trimming are skipped, so stray commas do no harm; only a list
    // with nothing left is an error.
    EXPECT_EQ(parse_search_engines(" wiki , ,mojeek,").value(), (std::vector{Wiki, Mojeek}));
    EXPECT_EQ(parse_search_engines(" , ,").error().message, "--engines must list at least one engine");
    EXPECT_EQ(parse_search_engines("mojeek,Bing").error().message,
              "unknown engine `Bing` — supported: mojeek, brave, marginalia, ddg, ddg-lite, searxng, wiki");
}

TEST(EngineOutcome, EachFailureIsOneErrorAndOneBlockedName) {
    struct Case {
        EngineOutcome outcome;
        std::string error;
    };
    const Case cases[] = {
        {RateLimited{3, {}}, R"j({"code":"rate_limited","engine":"brave","message":"rate limited after 3 retries"})j"},
        {RateLimited{0, 403},
         R"j({"code":"rate_limited","engine":"brave","http_status":403,"message":"rate limited (HTTP 403) after 0 retries"})j"},
        {BotChallenge{"waf_challenge"},
         R"j({"code":"bot_challenge","engine":"brave","marker":"waf_challenge","message":"bot challenge detected (waf_challenge)"})j"},
        {Failed{"marginalia HTTP 500"},
         R"j({"code":"config_error","engine":"brave","message":"marginalia HTTP 500"})j"},
        {TransportFailed{"search.brave.com request failed after retries"},
         R"j({"code":"transport_error","engine":"brave","message":"search.brave.com request failed after retries"})j"},
    };
    for (const Case& test : cases) {
        // Fresh objects for each case, so the counts below belong to one outcome alone.
        EngineCooldowns cooldowns;
        EngineReport report;
        EXPECT_TRUE(record_engine_outcome(cooldowns, SearchEngine::Brave, test.outcome, report).empty());
        ASSERT_EQ(report.errors.size(), 1u);
        EXPECT_EQ(to_compact_json(report.errors[0]), test.error);
        EXPECT_EQ(report.blocked, std::vector<std::string_view>{"brave"});
        EXPECT_TRUE(report.engines_used.empty());
        EXPECT_TRUE(cooldowns.contains(SearchEngine::Brave)) << test.error;
        EXPECT_FALSE(cooldowns.contains(SearchEngine::Mojeek));
    }
}

TEST(EngineOutcome, RowsAreUsedEvenWhenThereAreNone) {
    EngineCooldowns cooldowns;
    EngineReport report;
    // The row says Wiki but is recorded under Ddg: the report takes the engine's name from the
    // argument, not from the rows.
    const std::vector<SearchResult> rows = {{"T", "https://a.example/", "", SearchEngine::Wiki}};
    EXPECT_EQ(record_engine_outcome(cooldowns, SearchEngine::Mojeek, std::vector<SearchResult>(), report).size(), 0u);
    EXPECT_EQ(record_engine_outcome(cooldowns, SearchEngine::Ddg, rows, report), rows);
    EXPECT_EQ(report.engines_used, (std::vector<std::string_view>{"mojeek", "ddg"}));
    EXPECT_TRUE(report.errors.empty());
    EXPECT_FALSE(cooldowns.contains(SearchEngine::Mojeek));
}

TEST(ResultUrlKey, IgnoresWhatDoesNotNameAnotherPage) {
    // Scheme, user info, port and fragment go, and the host is lowercased while path and query
    // keep their case. Just one trailing slash is cut, so "/a//" becomes "/a/". Text that is no
    // URL is trimmed and lowercased.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"https://Example.COM/a/", "example.com/a"},
        {"http://example.com:8080/a#top", "example.com/a"},
        {"https://user:pw@example.com/A/b/?Q=1", "example.com/A/b?Q=1"},
        {"https://example.com", "example.com/"},
        {"https://example.com/a//", "example.com/a/"},
        {"https://example.com/a?", "example.com/a?"},
        {"http://[::1]:80/x", "[::1]/x"},
        {"  Some Words ", "some words"},
    };
    for (const auto& [url, key] : cases)
        EXPECT_EQ(result_url_key(url), key) << url;
    EXPECT_NE(result_url_key("https://example.com/a?b"), result_url_key("https://example.com/a"));
}

} // namespace
} // namespace mavo::search
