/*
 * Checks the decoding of JSON answers from Marginalia, SearXNG and the wiki summary service.
 * Decoding and row building are two steps: a decode function refuses the whole answer when its
 * shape is wrong, while marginalia_rows and searx_rows drop single results that cannot be used.
 */
#include "search/records.h"

#include <gtest/gtest.h>

namespace mavo::search {
namespace {

TEST(MarginaliaResponse, DecodesLooselyButNotCarelessly) {
    // A missing list means no results, and a bare array is taken as the list itself. A list nested
    // under another key is not searched for.
    for (auto body : {"{}", R"({"results": []})", " [ ] ", R"({"other": {"results": 1}})"})
        EXPECT_TRUE(decode_marginalia_response(body).value().results.empty()) << body;
    // One bad entry spoils the whole answer: a null list, a repeated key, a wrong type, a fourth
    // element in a row, or anything after the first value.
    for (auto body :
         {R"({"results": null})", R"({"results": [{"url": "a", "url": "b"}]})", R"({"results": [{"title": 1}]})",
          R"({"results": [["u", "t", "d", "extra"]]})", R"({"results": [], "results": []})", R"({} {})", "", "[[], 1]"})
        EXPECT_FALSE(decode_marginalia_response(body)) << body;

    const auto answer = decode_marginalia_response(
        R"({"results": [{"url": " https://a.example/ ", "title": "Two\n  lines", "x": [1, {"y": 2}]},
                        ["http://b.example/", null, " d "], {"url": "/relative"}, {"url": "HTTPS://c.example/"},
                        {"url": "ftp://d.example/"}, {"title": "no url"}]})");
    ASSERT_TRUE(answer) << answer.error().message;
    const std::vector<SearchResult> expected = {
        {"Two lines", "https://a.example/", "", SearchEngine::Marginalia},
        {"", "http://b.example/", "d", SearchEngine::Marginalia},
    };
    EXPECT_EQ(marginalia_rows(answer->results), expected);
}

TEST(SearxResponse, KeepsResultsWithAUrl) {
    const auto answer = decode_searx_response(
        R"({"results": [{"title": " T ", "url": " https://a.example/ ", "content": "c"}, {"url": "  "},
                        {"title": "none"}, {"url": "https://b.example/", "engine": "x"}], "answers": []})");
    ASSERT_TRUE(answer) << answer.error().message;
    // The address is trimmed, but the title keeps its blanks, unlike in Marginalia's rows.
    const std::vector<SearchResult> expected = {
        {" T ", "https://a.example/", "c", SearchEngine::Searxng},
        {"", "https://b.example/", "", SearchEngine::Searxng},
    };
    EXPECT_EQ(searx_rows(answer->results), expected);
    EXPECT_FALSE(decode_searx_response("<html>not json</html>"));
}

TEST(WikiSummary, ReadsTheDesktopAddress) {
    const auto full = decode_wiki_summary(
        R"({"type": "standard", "title": "Rust", "extract": "A language.",
            "content_urls": {"desktop": {"page": "https://en.wikipedia.org/wiki/Rust"}, "mobile": {}}})");
    ASSERT_TRUE(full) << full.error().message;
    EXPECT_EQ(full->type, "standard");
    EXPECT_EQ(full->title, "Rust");
    EXPECT_EQ(full->extract, "A language.");
    EXPECT_EQ(full->desktop_url, "https://en.wikipedia.org/wiki/Rust");
    // A missing or null level on the way to the address means no address, not an error.
    for (auto body : {R"({"title": "x"})", R"({"content_urls": null})", R"({"content_urls": {"desktop": null}})"})
        EXPECT_EQ(decode_wiki_summary(body).value().desktop_url, std::nullopt) << body;
    // A wrong type or a repeated key is refused even this deep in the object.
    EXPECT_FALSE(decode_wiki_summary(R"({"content_urls": {"desktop": {"page": 1}}})"));
    EXPECT_FALSE(decode_wiki_summary(R"({"content_urls": {"desktop": {"page": "a", "page": "b"}}})"));
}

} // namespace
} // namespace mavo::search
