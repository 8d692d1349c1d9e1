/*
 * Checks how links are followed from a start page served by a local site. The first test flattens
 * the tree of results into indented lines and compares them under several depths and caps. The
 * second looks at the records directly, to see what remains of links that the guard refuses.
 */
#include "page/explore.h"
#include "support/site.h"

#include <gtest/gtest.h>

namespace mavo::page {
namespace {

using test::Site;

/// The record of each link, as "from_ref url title" or "from_ref url error", one level indented below its parent.
void describe(const std::vector<LinkedPage>& pages, std::vector<std::string>& lines, std::string indent = "") {
    // Parents come before their children, in the order explored. A page with neither an error nor
    // a tree shows as "?".
    for (const LinkedPage& page : pages) {
        lines.push_back(fmt::format("{}{} {} {}", indent, page.from_ref, page.url,
                                    page.error  ? *page.error
                                    : page.tree ? page.tree->title
                                                : "?"));
        describe(page.linked_pages, lines, indent + "  ");
    }
}

std::vector<std::string> explore(const std::string& url, ExploreLimits limits) {
    const net::FetchEngine fetcher;
    // Throws if the start page cannot be opened, which fails the test before anything is explored.
    const AnalyzedPage start = open_page(fetcher, url).value();
    std::vector<std::string> lines;
    describe(explore_links(fetcher, start, limits), lines);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(Explore, FollowsEachSameOriginPageOnceInDocumentOrder) {
    Site site;
    // Refs number every link on the page, followed or not. B is @e0, the two links to the page
    // itself and the four with other schemes take @e1 to @e6, and A is therefore @e7.
    const std::string start = site.page("/", R"(<a href="/b#top">B</a><a href=#top>self</a><a href="  /  ">self</a>
        <a href=" JavaScript:void(0) ">js</a><a href=TEL:1>t</a><a href=mailto:x@y>m</a><a href=data:text/html,x>d</a>
        <a href=/a>A</a><a href=/b>B again</a><a href=/missing>404</a><a href=/a?page=2>A2</a>
        <a href="http://127.0.0.2:1/">elsewhere</a><a href=https://localhost/>other scheme</a>)");
    site.page("/a", "<title>A</title><a href=/b>B</a><a href=/c>C</a>");
    site.page("/b", "<title>B</title><a href=/c>C</a>");
    site.page("/c", "<title>C</title>");
    const std::string origin = site.url("");

    EXPECT_EQ(explore(start, {.depth = 0, .link_cap = 10}), Lines{});
    EXPECT_EQ(explore(start, {.depth = 1, .link_cap = 0}), Lines{});
    EXPECT_EQ(explore(start, {.depth = 1, .link_cap = 2}), (Lines{"@e0 " + origin + "/b B", "@e7 " + origin + "/a A"}));
    // C appears only below B, which reaches it first, so A's links to B and C add nothing. The
    // address /a?page=2 counts as a page of its own though it shows the same title. The missing
    // page has no title, so its line ends in a space.
    EXPECT_EQ(explore(start, {.depth = 2, .link_cap = 50}),
              (Lines{"@e0 " + origin + "/b B", "  @e0 " + origin + "/c C", "@e7 " + origin + "/a A",
                     "@e9 " + origin + "/missing ", "@e10 " + origin + "/a?page=2 A"}));
}

TEST(Explore, RecordsARefusedLinkAndGoesOn) {
    Site site;
    const std::string start = site.page("/", "<a href=/ok>ok</a><a href=/other>other</a>");
    site.page("/ok", "<title>OK</title>");
    const net::FetchEngine fetcher;
    // Opened before the switch is set, because the start page is on loopback too and would be
    // refused.
    const AnalyzedPage page = open_page(fetcher, start).value();
    // The guard is read anew for each link.
    setenv("MAVO_BLOCK_PRIVATE_NETWORKS", "1", 1);
    const auto linked = explore_links(fetcher, page, {.depth = 1, .link_cap = 5});
    // Removed before the assertions, since a failing ASSERT leaves the test at once and the switch
    // would stay on for later tests.
    unsetenv("MAVO_BLOCK_PRIVATE_NETWORKS");
    ASSERT_EQ(linked.size(), 2u);
    EXPECT_EQ(linked[0].url, site.url("/ok"));
    EXPECT_EQ(linked[0].error,
              "private_network_blocked: 127.0.0.1 resolves to 127.0.0.1 (private/loopback/metadata range)");
    EXPECT_FALSE(linked[1].tree);
    // The single request is the start page; both links were refused before a connection was made.
    EXPECT_EQ(site.requests().size(), 1u);
}

} // namespace
} // namespace mavo::page
