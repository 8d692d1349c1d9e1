/*
 * Checks how a page becomes a tree of sections, and the text helpers behind it. build_section_tree
 * opens sections at headings, nests them by level and gives text to the section opened last.
 * Slugs, unique among siblings, join into the paths that resolve_section_path follows back to a
 * section. Many cases flatten the tree to lines with outline_of; others look at the tree or its
 * JSON. Further tests cover size: deep nesting, many equal headings and the section cap.
 */
#include "html/parser.h"
#include "page/outline.h"
#include "page/page_json.h"
#include "page/section_tree.h"
#include "page/text.h"
#include "support/json.h"

#include <gtest/gtest.h>

namespace mavo::page {
namespace {

HtmlTree tree_of(std::string_view html) {
    return build_section_tree(html::parse_document(html), "https://example.test/");
}

/// Every section below the root as "path level heading | intro", in document order.
std::vector<std::string> outline_of(std::string_view html) {
    std::vector<std::string> lines;
    const HtmlTree tree = tree_of(html);
    // These point into tree, which must not change until the walk ends.
    std::vector<const SectionNode*> stack{&tree.root};
    while (!stack.empty()) {
        const SectionNode* section = stack.back();
        stack.pop_back();
        if (section->heading)
            lines.push_back(
                fmt::format("{} {} {} | {}", section->path, section->level, *section->heading, section->intro));
        // Children are pushed last to first, so the first one is popped next and the lines come
        // out in document order.
        for (auto child = section->children.rbegin(); child != section->children.rend(); ++child)
            stack.push_back(&*child);
    }
    return lines;
}

using Lines = std::vector<std::string>;

TEST(SectionTree, NestsSectionsByHeadingLevelInDocumentOrder) {
    // Only the level nests: an h2 closes the h3 before it, and an h1 after an h2 becomes its
    // sibling. Text after a closing section tag still goes to the last heading. A blank heading
    // opens nothing, so the text around it stays with the root. A header is dropped at page level
    // but kept inside an article.
    const struct {
        const char* html;
        Lines outline;
    } cases[] = {
        {"<h1>A</h1><h3>B</h3><h2>C</h2>", {"/a 1 A | ", "/a/b 3 B | ", "/a/c 2 C | "}},
        {"<h2>A</h2><h1>B</h1>", {"/a 2 A | ", "/b 1 B | "}},
        {"<div><section><h2>Deep</h2>one</section>two</div><h2>Next</h2>",
         {"/deep 2 Deep | one two", "/next 2 Next | "}},
        {"<h1>Guide <a href=x>now</a></h1><p>Hel<b>lo</b></p>", {"/guide-now 1 Guide now | Hel lo"}},
        {"<h2> </h2>kept<h2><img alt=x></h2>too", {}},
        {"<nav><h2>Menu</h2>links</nav><header>top</header><footer>end</footer><script>x()</script>"
         "<style>p{}</style><noscript>no</noscript><template><h2>T</h2></template><article><header>"
         "<h2>In</h2>byline</header></article>",
         {"/in 2 In | byline"}},
    };
    for (const auto& [html, outline] : cases)
        EXPECT_EQ(outline_of(html), outline) << html;
}

TEST(SectionTree, GivesEverySiblingAFreeSlug) {
    // Numbers start at 2 and pass over slugs already taken, so "FAQ 2", "FAQ", "FAQ" ends with
    // "/faq-3". Each parent counts for itself. A heading without ASCII letters or digits becomes
    // "section". Slugs end at 40 characters: three words with their hyphens take 33, which leaves
    // 7 of the fourth.
    const struct {
        const char* html;
        Lines paths;
    } cases[] = {
        {"<h2>FAQ</h2><h2>FAQ</h2><h2>FAQ</h2>", {"/faq", "/faq-2", "/faq-3"}},
        // A heading whose own slug another sibling was given gets a number of its own.
        {"<h2>FAQ</h2><h2>FAQ</h2><h2>FAQ 2</h2>", {"/faq", "/faq-2", "/faq-2-2"}},
        {"<h2>FAQ 2</h2><h2>FAQ</h2><h2>FAQ</h2>", {"/faq-2", "/faq", "/faq-3"}},
        {"<h1>X</h1><h2>FAQ</h2><h1>Y</h1><h2>FAQ</h2>", {"/x", "/x/faq", "/y", "/y/faq"}},
        {"<h2>Tips &amp; Tricks!</h2><h2>Café</h2><h2>日本</h2><h2>a - - b</h2>",
         {"/tips-tricks", "/caf", "/section", "/a-b"}},
        {"<h2>abcdefghij abcdefghij abcdefghij abcdefghij</h2>", {"/abcdefghij-abcdefghij-abcdefghij-abcdefg"}},
    };
    for (const auto& [html, paths] : cases) {
        Lines found;
        // Slugs hold no spaces, so the path ends at the first one in the line.
        for (const std::string& line : outline_of(html))
            found.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(found, paths) << html;
    }
}

TEST(SectionTree, FindsTheTitleAndTheDescription) {
    // The first description meta decides: when it has no content, a later one is passed over. The
    // fallback is the first sentence of the first paragraph, or all of it when there is no stop.
    // Its text nodes are joined without added spaces, unlike in an intro.
    const struct {
        const char* html;
        const char* title;
        std::optional<std::string> description;
    } cases[] = {
        {"<title> A \n page </title><meta name=description content=' Said  here '><p>First.</p>", "A page",
         "Said here"},
        {"<meta name=description content='  '><p>Hello <b>world</b>. More text</p>", "", "Hello world."},
        {"<meta name=description><meta name=description content=Later><p>Why? Because</p>", "", "Why?"},
        {"<p>No stop here</p><p>Second.</p>", "", "No stop here"},
        {"<title>  </title><p> </p>", "", std::nullopt},
    };
    for (const auto& [html, title, description] : cases) {
        const HtmlTree tree = tree_of(html);
        EXPECT_EQ(tree.title, title) << html;
        EXPECT_EQ(tree.description, description) << html;
    }
}

TEST(SectionTree, SummarisesWithTheStartOfTheIntro) {
    // An intro of exactly 100 characters stays whole; at 101 it is cut to 100 and gets an
    // ellipsis.
    const std::string hundred(100, 'x');
    const HtmlTree tree = tree_of("<body>" + hundred + "<h2>Short</h2>" + hundred + "y<h2>Bare</h2>");
    EXPECT_EQ(tree.root.summary(), hundred);
    EXPECT_EQ(tree.root.children[0].summary(), "Short — " + hundred + "…");
    EXPECT_EQ(tree.root.children[1].summary(), "Bare");

    // The text is not in a paragraph, so it becomes the intro and the summary but gives no
    // description.
    const Json json = serialize_html_tree(tree_of("<title>T</title>plain"));
    EXPECT_EQ(json, test::json(R"({"url": "https://example.test/", "title": "T", "description": null, "root": {
        "path": "/", "slug": "", "heading": null, "level": 0, "summary": "plain", "intro": "plain",
        "byte_count": 5, "child_count": 0, "children": []}})"));
}

TEST(SectionTree, ResolvesPathsSegmentBySegment) {
    const HtmlTree tree = tree_of("top<h1>A</h1>a text<h2>B</h2>b text");
    // The result is the intro on success and the error message otherwise. Segments are taken from
    // left to right, so "/missing/" fails on the unknown name before its empty last segment is
    // reached, while "/a/" gets as far as that segment. "//a" resolves like "/a", and case counts.
    const struct {
        const char* path;
        const char* result;
    } cases[] = {
        {"/", "top"},
        {"/a", "a text"},
        {"//a", "a text"},
        {"/a/b", "b text"},
        {"/A", "no node at path `/A`"},
        {"/missing/", "no node at path `/missing/`"},
        {"/a/", "invalid path `/a/`: empty path segment"},
        {"//", "invalid path `//`: empty path segment"},
        {"a", "invalid path `a`: must start with `/`"},
        {"", "invalid path ``: must start with `/`"},
    };
    for (const auto& [path, result] : cases) {
        const auto section = resolve_section_path(tree, path);
        EXPECT_EQ(section ? (*section)->intro : section.error().message, result) << path;
    }
}

TEST(SectionTree, WalksAnyDepthAndManyHeadingsWithoutRecursion) {
    // At 100,000 levels a function that called itself for each one could run out of stack.
    std::string deep;
    for (int i = 0; i < 100'000; ++i)
        deep += "<div>";
    const HtmlTree tree = tree_of(deep + "<h2>Bottom</h2>end");
    ASSERT_EQ(tree.root.children.size(), 1u);
    EXPECT_EQ(tree.root.children[0].intro, "end");

    // Trying numbers from 2 again for each heading would take about 200 million attempts here. The
    // last heading is expected to be kept, so SECTION_CAP must not fall below 20,000.
    std::string many;
    for (int i = 0; i < 20'000; ++i)
        many += "<h2>FAQ</h2>";
    EXPECT_EQ(tree_of(many).root.children.back().path, "/faq-20000");
}

TEST(SectionTree, EndsAtItsCapAndSaysSo) {
    // A page with exactly SECTION_CAP headings is complete and leaves the flag false; one more
    // sets it.
    for (const size_t headings : {SECTION_CAP, SECTION_CAP + 1}) {
        std::string html;
        for (size_t index = 0; index < headings; ++index)
            html += fmt::format("<h2>H{}</h2>", index);
        const HtmlTree tree = tree_of(html + "<p>after</p>");
        EXPECT_EQ(tree.root.children.size(), SECTION_CAP) << headings;
        EXPECT_EQ(tree.cut, headings > SECTION_CAP) << headings;
        // The text that follows the last heading kept belongs to it only when nothing was cut between.
        EXPECT_EQ(tree.root.children.back().intro, headings > SECTION_CAP ? "" : "after") << headings;
    }
}

TEST(PageText, FoldsEveryRunOfWhiteSpaceAndNothingThatSharesItsFirstByte) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a  b", "a b"},
        {"\n   two\u00a0\u00a0 words \t", "two words"},
        {" \t\u3000\u2028 ", ""},
        {"a\u0085b\u202fc", "a b c"},
        {"caf\u00e9 \u00e9t\u00e9", "caf\u00e9 \u00e9t\u00e9"},
        {"", ""},
        {" \t\n\v\f\ra\r\nb ", "a b"},
        {"a\u00a0b\u0085c\u1680d", "a b c d"},
        {"a\u2003\u3000b\u202f\u205f\u2029c", "a b c"},
        {"a \u00a0b", "a b"},
        // The same first bytes as white space, but other characters.
        {"a\u00a9b \u3001 x\u2060 \u180ey", "a\u00a9b \u3001 x\u2060 \u180ey"},
        {"\u00e9  \u00fc", "\u00e9 \u00fc"},
        {"\u2003", ""},
    };
    for (const auto& [text, normalised] : cases)
        EXPECT_EQ(normalize_whitespace(text), normalised) << text;
}

TEST(Slugs, KeepTheAsciiLettersAndDigitsInLowerCaseARunAtATime) {
    const std::pair<std::string, std::string_view> cases[] = {
        {"Tips & Tricks", "tips-tricks"},
        {"  Hello, World 42!  ", "hello-world-42"},
        {"\u00c9cole\u00c09", "cole-9"},
        {"\u65e5\u672c", "section"},
        {"A", "a"},
        {std::string(50, 'a'), std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")},
        {std::string(39, 'x') + " y", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    };
    for (const auto& [text, slug] : cases)
        EXPECT_EQ(slugify(text), slug) << text;
    // Unlike slugify, this appends to what is there: it puts no hyphen between calls, keeps those
    // at the ends of its text and adds nothing for empty text.
    std::string words = "pre";
    append_slug_words(words, "Ab c");
    append_slug_words(words, "");
    append_slug_words(words, "-D9-");
    EXPECT_EQ(words, "preab-c-d9-");
}

} // namespace
} // namespace mavo::page
