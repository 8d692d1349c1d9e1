/*
 * Runs HTML through analyze_page and checks the page it returns and its JSON form, then two
 * separate helpers: the classing of failed fetches and the timestamps of steps. analyze_page
 * builds surfaces such as text, tree and actions from one document; a caller may ask for a single
 * one, and the others then stay at their defaults. The JSON leaves out optional members that have
 * nothing to show.
 */
#include "page/failure_class.h"
#include "page/page.h"
#include "page/page_json.h"
#include "page/timestamp.h"
#include "support/json.h"

#include <gtest/gtest.h>

namespace mavo::page {
namespace {

// The requested and the final URL differ, so a member filled from the wrong one shows up in a
// comparison.
AnalyzedPage page_of(std::string html) {
    return analyze_page("https://example.test/in", Url::parse("https://example.test/out").value(), 200,
                        std::move(html));
}

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

TEST(PageJson, HasItsOptionalMembersOnlyWhenThereIsSomethingInThem) {
    // An attribute holding {} is an empty collection, so data_attrs is absent just as if the page
    // had no such attribute.
    EXPECT_EQ(keys_of(page_to_json(page_of("<p data-x='{}'>plain</p>"))),
              (std::vector<std::string>{"actions", "description", "http_status", "input_url", "metadata", "seed",
                                        "title", "tree", "url"}));

    AnalyzedPage page = page_of(R"(<title>T</title><p data-x='[1]'>Hi.</p><a href=/a>A</a>
        <script type=application/json id=d>{"k": 1}</script>)");
    // An empty plan is written once it is set, unlike empty inline data, which is left out.
    page.plan = Json::array();
    // A link that failed is written with its error and an empty title, but without a tree or
    // metadata.
    page.linked_pages.push_back({.from_ref = "@e0", .url = "https://example.test/a", .error = "http: refused"});
    const Json json = page_to_json(page);
    EXPECT_EQ(json.at("input_url"), "https://example.test/in");
    EXPECT_EQ(json.at("url"), "https://example.test/out");
    EXPECT_EQ(json.at("description"), "Hi.");
    EXPECT_EQ(json.at("tree").at("url"), "https://example.test/out");
    EXPECT_EQ(json.at("inline_data"), test::json(R"({"d": {"k": 1}})"));
    EXPECT_EQ(json.at("data_attrs"), test::json(R"({"data-x": [{"tag": "p", "value": [1]}]})"));
    EXPECT_EQ(json.at("plan"), Json::array());
    EXPECT_EQ(json.at("linked_pages"), test::json(R"([{"error": "http: refused", "from_ref": "@e0", "title": "",
        "url": "https://example.test/a"}])"));
}

TEST(PageJson, LeavesOutAMissingDescriptionOfALinkedPage) {
    // The linked page omits a missing description, while its tree writes null for the same gap.
    LinkedPage linked{.from_ref = "@e1", .url = "https://example.test/b"};
    linked.tree = HtmlTree{.url = linked.url, .title = "B"};
    linked.metadata = PageMetadata{};
    const Json json = serialize_linked_pages({linked}).at(0);
    EXPECT_FALSE(json.contains("description"));
    EXPECT_EQ(json.at("title"), "B");
    EXPECT_EQ(json.at("tree").at("description"), nullptr);
    EXPECT_EQ(json.at("metadata"), Json::object());
}

TEST(PageAnalysis, ReadsTheVisibleText) {
    // Text nodes are joined with a space even inside a word, so Hel<b>lo</b> reads "Hel lo".
    // Navigation and footer count as visible text here, though the section tree leaves them out.
    const AnalyzedPage page = page_of("<title>T</title><style>p{}</style><nav>Menu</nav><p>Hel<b>lo</b></p>"
                                      "<script>x()</script><noscript>no</noscript><template>t</template>"
                                      "<footer>End</footer>");
    EXPECT_EQ(page.text, "T Menu Hel lo End");
    EXPECT_EQ(html_to_text(page.html), page.text);
    EXPECT_EQ(actions_from_html("<a href=/x>x</a>").at(0).attrs.at("href"), "/x");
}

TEST(PageAnalysis, BuildsEachSurfaceAloneAsAWholeAnalysisWouldAndLeavesTheOthersEmpty) {
    // The page needs something for each surface, or the EXPECT_NE in the loop fails; add markup
    // here along with a new surface.
    const std::string html = R"(<title>T</title><meta name=description content=D><h1>One</h1><p data-x='[1]'>Hi.</p>
        <a href=/a>A</a><h2>Two</h2><button>B</button><script type=application/json id=d>{"k": 1}</script>)";
    const auto analysed = [&](Surfaces surfaces) {
        return analyze_page("https://example.test/in", Url::parse("https://example.test/out").value(), 200, html,
                            surfaces);
    };
    // Each function reads only what its surface fills. InlineData fills two members, so they are
    // compared as a pair.
    const struct {
        Surfaces surface;
        Json (*of)(const AnalyzedPage&);
    } surfaces[] = {
        {Surfaces::Text, [](const AnalyzedPage& page) { return Json(page.text); }},
        {Surfaces::Tree, [](const AnalyzedPage& page) { return serialize_html_tree(page.tree); }},
        {Surfaces::Metadata, [](const AnalyzedPage& page) { return serialize_metadata(page.metadata); }},
        {Surfaces::Actions, [](const AnalyzedPage& page) { return serialize_action_list(page.actions); }},
        {Surfaces::InlineData,
         [](const AnalyzedPage& page) {
             return Json::array({page.inline_data, serialize_data_attrs(page.data_attrs)});
         }},
    };
    const AnalyzedPage whole = analysed(Surfaces::All);
    // Stands for a page on which no surface was built; its members give the expected value for
    // surfaces not asked for.
    const AnalyzedPage none{.url = whole.url};
    for (const auto& built : surfaces) {
        // Without this check, a surface that is empty on this page would compare equal whether it
        // was built or not.
        EXPECT_NE(built.of(whole), built.of(none)) << "the page shows nothing of " << static_cast<int>(built.surface);
        const AnalyzedPage alone = analysed(built.surface);
        // The source HTML is kept whichever surface is asked for.
        EXPECT_EQ(alone.html, whole.html);
        // Five surfaces built alone and five read back make 25 comparisons: the one asked for
        // equals the whole analysis, the other four equal the defaults.
        for (const auto& other : surfaces) {
            const Json expected = other.surface == built.surface ? other.of(whole) : other.of(none);
            EXPECT_EQ(other.of(alone), expected)
                << static_cast<int>(built.surface) << " " << static_cast<int>(other.surface);
        }
    }
}

TEST(FailureClass, PutsBotWallsFirstThenTheContentTypeThenTheStatus) {
    // A marker in the body goes before the content type, and that before the status: 500 with JSON
    // gives non_html_content_type, not http_5xx. "Just a moment" is not found after a line break
    // or in an upper-case TITLE element. Content types are compared without case, outer spaces or
    // parameters, and a missing one is no failure. 302 and 404 keep their number, while 503
    // becomes http_5xx.
    const struct {
        uint16_t status;
        const char* body;
        std::optional<std::string_view> content_type;
        std::optional<std::string> failure;
    } cases[] = {
        {200, "<title>Just a moment...</title>", std::nullopt, "bot_challenge"},
        {200, "<title>\nJust a moment</title>", std::nullopt, std::nullopt},
        {503, "<title>Some words, then please wait for verification</title>", "text/html", "bot_challenge"},
        {403, "<title>Access Denied</title>", std::nullopt, "bot_challenge"},
        {200, "<title>You are denied access</title>", std::nullopt, std::nullopt},
        {200, "<TITLE>Just a moment</TITLE>", std::nullopt, std::nullopt},
        {200, "x __cf_chl_opt y", std::nullopt, "bot_challenge"},
        {200, "{}", "application/json", "non_html_content_type"},
        {500, "{}", "application/json", "non_html_content_type"},
        {200, "", " Text/HTML; charset=utf-8", std::nullopt},
        {200, "", "application/xhtml+xml", std::nullopt},
        {200, "", "application/xml", "non_html_content_type"},
        {200, "", "text/css", std::nullopt},
        {404, "", std::nullopt, "http_404"},
        {302, "", std::nullopt, "http_302"},
        {503, "", std::nullopt, "http_5xx"},
        {204, "", std::nullopt, std::nullopt},
    };
    for (const auto& [status, body, content_type, failure] : cases)
        EXPECT_EQ(classify_fetch_failure(status, body, content_type), failure) << status << " " << body;
}

TEST(StepTimestamps, CountTwoMillisecondsAStepFromTheEpoch) {
    using enum StepPhase;
    // The time is 2 * index milliseconds, plus 1 when finished. Step 43'200'000 thus starts at
    // 86'400'000 ms, one day in, and step 15'768'000'000 after 365 days. In the last row 2 * 2^63
    // does not fit 64 bits and would wrap to 1970, so the time is held at UINT64_MAX milliseconds.
    const std::tuple<uint64_t, StepPhase, std::string> rows[] = {
        {0, Started, "1970-01-01T00:00:00.000Z"},
        {0, Finished, "1970-01-01T00:00:00.001Z"},
        {1, Finished, "1970-01-01T00:00:00.003Z"},
        {43'200'000, Started, "1970-01-02T00:00:00.000Z"},
        {15'768'000'000, Started, "1971-01-01T00:00:00.000Z"},
        // Past the end of the counter the time stays at its largest value.
        {UINT64_MAX / 2 + 1, Started, "584556019-04-03T14:25:51.615Z"},
    };
    for (const auto& [index, phase, text] : rows)
        EXPECT_EQ(format_utc_timestamp(index, phase), text) << index;
}

} // namespace
} // namespace mavo::page
