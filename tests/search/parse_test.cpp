/*
 * Feeds small hand-built pages to the parsers of the DuckDuckGo, Mojeek and Brave result pages and
 * compares the rows they give. The later tests go through classify_engine_page, which decides in a
 * fixed order: first by HTTP status, then by whether the page has hits, and only then by signs of
 * a bot wall or an error status. The helpers ddg_block and mojeek_page build the markup that the
 * parsers look for, so a change to the expected classes has to be made in them too.
 */
#include "search/parse.h"

#include <gtest/gtest.h>

namespace mavo::search {
namespace {

// Title and snippet are inserted as they are, so tags in them become real markup. An empty snippet
// leaves out the snippet link altogether, rather than adding an empty one.
std::string ddg_block(std::string_view href, std::string_view title, std::string_view snippet = "") {
    return fmt::format(R"(<div class="result"><h2><a class="result__a" href="{}">{}</a></h2>{}</div>)", href, title,
                       snippet.empty() ? "" : fmt::format(R"(<a class="result__snippet">{}</a>)", snippet));
}

std::string mojeek_page(std::string_view items) {
    return fmt::format(
        R"(<html><head><title>q - Mojeek Search</title></head><body><ul class="results-standard">{}</ul>)"
        "</body></html>",
        items);
}

TEST(ResolveDdgResultUrl, UnwrapsRedirectsOnTheSiteAlone) {
    // An address starting with two slashes gets https, while one relative to the site gives
    // nullopt, even a redirect such as "/l/?uddg=". On duckduckgo.com itself, in any case, the
    // uddg parameter is decoded as form data: "a+b" becomes "a b", and the byte FF, which is not
    // UTF-8, becomes U+FFFD. An empty uddg gives an empty string but a missing one gives nullopt.
    // The html subdomain is not unwrapped.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"//example.com/path", "https://example.com/path"},
        {"  https://EXAMPLE.com  ", "https://example.com/"},
        {"/l/?uddg=https%3A%2F%2Fa.example%2F", std::nullopt},
        {"/", std::nullopt},
        {"relative/path", std::nullopt},
        {"?q=1", std::nullopt},
        {"", std::nullopt},
        {"https://duckduckgo.com/l/?kh=-1&uddg=https%3A%2F%2Fa.example%2Fx%20y", "https://a.example/x y"},
        {"//duckduckgo.com/l?uddg=a+b", "a b"},
        {"https://DuckDuckGo.com/l/?uddg=", ""},
        {"https://duckduckgo.com/l/?x=1", std::nullopt},
        {"https://duckduckgo.com/l/", std::nullopt},
        {"https://duckduckgo.com/l/?uddg=%FF", "\uFFFD"},
        {"https://html.duckduckgo.com/l/?uddg=https%3A%2F%2Fa.example%2F",
         "https://html.duckduckgo.com/l/?uddg=https%3A%2F%2Fa.example%2F"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
    };
    for (const auto& [href, url] : cases)
        EXPECT_EQ(resolve_ddg_result_url(href), url) << href;
}

TEST(ParseDdgHtml, KeepsCompleteBlocksInOrder) {
    // Blocks that must be dropped stand between ones that must stay, so the test also proves that
    // a dropped block does not end the parse. Dropped are the y.js link with an ad parameter, the
    // relative link, the blank title and the block without a link. The block whose first title
    // link has no href is dropped as well, though a later link in it has one.
    const std::string body =
        "<html><body>" + ddg_block("//a.example/1", " First\n <b>hit</b> ", "one <b>two</b>") +
        ddg_block("https://duckduckgo.com/y.js?ad=1", "Ad") + ddg_block("//duckduckgo.com/y.js", "Not an ad") +
        ddg_block("/l/?uddg=x", "Relative") + ddg_block("https://b.example/", "   ") +
        R"(<div class="result"><a class="result__a">No href</a>)"
        R"(<a class="result__a" href="https://c.example/">Later</a></div>)" +
        R"(<div class="result"><h2>No link</h2></div>)" + ddg_block("https://d.example/", "Plain") + "</body></html>";
    // Runs of white space, line breaks included, shrink to one blank, and the text inside nested
    // tags is kept: " First\n <b>hit</b> " becomes "First hit".
    const std::vector<SearchResult> expected = {
        {"First hit", "https://a.example/1", "one two", SearchEngine::Ddg},
        {"Not an ad", "https://duckduckgo.com/y.js", "", SearchEngine::Ddg},
        {"Plain", "https://d.example/", "", SearchEngine::Ddg},
    };
    EXPECT_EQ(parse_ddg_html(body), expected);
    EXPECT_TRUE(parse_ddg_html("<p>nothing here</p>").empty());
}

TEST(ParseDdgLite, PairsLinksAndSnippetsByPosition) {
    // Links and snippets sit in separate rows, so the n-th link goes with the n-th snippet. The
    // link without an href yields no row but still uses up its place: it takes "first", A takes
    // the second snippet, and B, the third link, finds none left. Dropping bad links before
    // pairing would shift each snippet to the wrong hit.
    const std::string body = R"(<table>
        <tr><td><a class="result-link">No href</a></td></tr>
        <tr><td><a class="result-link" href="https://a.example/">A</a></td></tr>
        <tr><td><a class="result-link" href="https://b.example/">B</a></td></tr>
        <tr><td class="result-snippet">first</td></tr>
        <tr><td class="result-snippet"> second  <b>snippet</b></td></tr>
        </table>)";
    const std::vector<SearchResult> expected = {
        {"A", "https://a.example/", "second snippet", SearchEngine::DdgLite},
        {"B", "https://b.example/", "", SearchEngine::DdgLite},
    };
    EXPECT_EQ(parse_ddg_lite(body), expected);
}

TEST(ParseMojeek, TakesTheTitleLinkOrTheHeadingLink) {
    // The second item has no link of class title, so the one in its heading serves instead. A
    // relative address, a blank title or a nested list without a link gives no row.
    const std::string body =
        mojeek_page(R"(<li><a class="title" href=" https://a.example/ ">A <em>title</em></a><p class="s">Snip</p></li>)"
                    R"(<li><h2><a href="http://b.example/x">B</a></h2></li>)"
                    R"(<li><a class="title" href="/relative">Relative</a></li>)"
                    R"(<li><a class="title" href="https://c.example/"> </a></li>)"
                    R"(<li><ul><li>nested</li></ul></li>)");
    const std::vector<SearchResult> expected = {
        {"A title", "https://a.example/", "Snip", SearchEngine::Mojeek},
        {"B", "http://b.example/x", "", SearchEngine::Mojeek},
    };
    EXPECT_EQ(parse_mojeek(body), expected);
}

TEST(ParseBrave, FallsBackToTheLinkText) {
    // The first block takes its title from the title element; the second has none and uses the
    // text of its link. The description likewise has two possible places. Blocks of type news,
    // links that are not web addresses and blocks without a link are left out.
    const std::string body = R"html(<div id="results">
        <div class="snippet" data-type="web"><a href="https://a.example/"><div class="title">A</div></a>
          <div class="snippet-description">Desc <b>A</b></div></div>
        <div class="snippet" data-type="web"><a href="https://b.example/">B text</a>
          <div class="generic-snippet"><div class="content">Desc B</div></div></div>
        <div class="snippet" data-type="news"><a href="https://news.example/">News</a></div>
        <div class="snippet" data-type="web"><a href="javascript:void(0)">Script</a></div>
        <div class="snippet" data-type="web"><div class="title">No link</div></div>
        </div>)html";
    const std::vector<SearchResult> expected = {
        {"A", "https://a.example/", "Desc A", SearchEngine::Brave},
        {"B text", "https://b.example/", "Desc B", SearchEngine::Brave},
    };
    EXPECT_EQ(parse_brave(body), expected);
}

TEST(ClassifyEnginePage, StatusRulesComeFirst) {
    // These pages hold a valid hit on purpose: the status has to win over the content, or a
    // throttled answer would pass for a good one.
    const std::string hits = "<body>" + ddg_block("https://a.example/", "A") + "</body>";
    const std::string lite_hits = R"(<a class="result-link" href="https://a.example/">A</a>)";
    struct Case {
        SearchEngine engine;
        uint16_t status;
        RateLimited limited;
    };
    // A 403 is reported with no retries and the other statuses with three, matching attempts that
    // send_with_retry does not observe here: the number follows from the status alone. 202 counts
    // as throttling for the two DuckDuckGo engines.
    const Case cases[] = {
        {SearchEngine::Ddg, 202, {3, 202}},   {SearchEngine::DdgLite, 202, {3, 202}},
        {SearchEngine::Ddg, 403, {0, 403}},   {SearchEngine::Mojeek, 403, {0, 403}},
        {SearchEngine::Brave, 429, {3, 429}}, {SearchEngine::Mojeek, 503, {3, 503}},
        {SearchEngine::Ddg, 501, {3, 501}},   {SearchEngine::DdgLite, 408, {3, 408}},
    };
    for (const Case& test : cases) {
        const auto outcome =
            classify_engine_page(test.engine, test.status, test.engine == SearchEngine::DdgLite ? lite_hits : hits);
        // get_if gives null when the outcome is of another type, so the ASSERT has to stand before
        // the pointer is used.
        const auto* limited = std::get_if<RateLimited>(&outcome);
        ASSERT_TRUE(limited) << engine_name(test.engine) << " " << test.status;
        EXPECT_EQ(limited->retries, test.limited.retries);
        EXPECT_EQ(limited->status, test.limited.status);
    }
    // Brave and Mojeek have no rule for 202.
    EXPECT_TRUE(std::holds_alternative<std::vector<SearchResult>>(
        classify_engine_page(SearchEngine::Mojeek, 202, mojeek_page(""))));
}

TEST(ClassifyEnginePage, SeeksWallsOnlyOnPagesWithoutHits) {
    // The query is echoed in the title and the snippets of a page of hits.
    const std::string echo = "access denied for user";
    const std::string mojeek_hits = fmt::format(
        R"(<html><head><title>{0} - Mojeek</title></head><body><ul class="results-standard">)"
        R"(<li><a class="title" href="https://a.example/">{0}</a><p class="s">not a Robot window.execDeep</p></li>)"
        "</ul></body></html>",
        echo);
    EXPECT_EQ(std::get<std::vector<SearchResult>>(classify_engine_page(SearchEngine::Mojeek, 200, mojeek_hits)).size(),
              1u);
    const std::string ddg_hits = "<title>Access denied for user at DuckDuckGo</title>" +
                                 ddg_block("https://a.example/", "window.execDeep", "not a Robot");
    EXPECT_EQ(std::get<std::vector<SearchResult>>(classify_engine_page(SearchEngine::Ddg, 200, ddg_hits)).size(), 1u);

    struct Case {
        SearchEngine engine;
        std::string body;
        std::string marker;
    };
    // On DuckDuckGo pages the marker reported is the script name, not the phrase "not a Robot"
    // beside it. The third page is cut off after its title and must still be recognised. Titles
    // and scripts of a general wall share the one marker waf_challenge.
    const Case walls[] = {
        {SearchEngine::Ddg, "<p>not a Robot</p><script>window.execDeep()</script>", "window.execDeep"},
        {SearchEngine::DdgLite, "<script>DDG.deep.anomalyDetectionBlock</script> not a Robot",
         "DDG.deep.anomalyDetectionBlock"},
        {SearchEngine::Ddg, "<html><head><title>Just a moment...</title>", "waf_challenge"},
        {SearchEngine::Mojeek, "<title>Access denied</title>", "waf_challenge"},
        {SearchEngine::Brave, "<script>window.__cf_chl_opt={}</script>", "waf_challenge"},
    };
    for (const Case& wall : walls) {
        const auto outcome = classify_engine_page(wall.engine, 200, wall.body);
        ASSERT_TRUE(std::holds_alternative<BotChallenge>(outcome)) << wall.body;
        EXPECT_EQ(std::get<BotChallenge>(outcome).marker, wall.marker);
    }
    // Brave and Mojeek pages are not searched for DuckDuckGo's markers.
    EXPECT_TRUE(std::holds_alternative<std::vector<SearchResult>>(
        classify_engine_page(SearchEngine::Mojeek, 200, "<p>not a Robot</p>")));
}

TEST(ClassifyEnginePage, AnErrorPageWithoutHitsIsAFailure) {
    // These statuses have no throttling rule and the page shows neither hits nor a wall, so what
    // is left is a plain failure whose message is built from engine and status, for example "ddg
    // HTTP 404".
    const std::pair<SearchEngine, uint16_t> cases[] = {{SearchEngine::Ddg, 404},
                                                       {SearchEngine::DdgLite, 400},
                                                       {SearchEngine::Mojeek, 404},
                                                       {SearchEngine::Brave, 410}};
    for (const auto& [engine, status] : cases) {
        const auto outcome = classify_engine_page(engine, status, "<h1>Not here</h1>");
        ASSERT_TRUE(std::holds_alternative<Failed>(outcome)) << status;
        EXPECT_EQ(std::get<Failed>(outcome).message, fmt::format("{} HTTP {}", engine_name(engine), status));
    }
    // An empty page of a success is an answer with no hits, and one of an error that still has hits is read.
    EXPECT_TRUE(std::get<std::vector<SearchResult>>(classify_engine_page(SearchEngine::Ddg, 200, "<p></p>")).empty());
    // Hits outrank an error status that has no rule of its own: the same 404 that is a failure
    // above gives one row here.
    EXPECT_EQ(std::get<std::vector<SearchResult>>(
                  classify_engine_page(SearchEngine::Ddg, 404, ddg_block("https://a.example/", "A")))
                  .size(),
              1u);
}

} // namespace
} // namespace mavo::search
