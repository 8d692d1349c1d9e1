/*
 * Checks the HTML writer by round trips: markup goes through the parser, and what the serializer
 * makes of the tree is compared with exact strings. The table tests go through body_of, which
 * looks at the inside of the body alone, while the later tests build documents themselves to reach
 * templates, detached nodes, whole pages and the length limit. An expected string therefore shows
 * the parser's corrections as well as the writer's rules.
 */
#include "html/parser.h"
#include "html/serializer.h"
#include "support/paths.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace mavo::html {
namespace {

using Rows = std::initializer_list<std::pair<std::string_view, std::string_view>>;

std::string body_of(std::string_view markup) {
    // The leading body tag keeps markup such as script, style or a comment inside the body; at the
    // very start of a page the parser would put it elsewhere, and the result would miss it.
    const Document document = parse_document("<body>" + std::string(markup));
    return inner_html(document, document.find_first(Name::Body));
}

TEST(Serializer, EscapesTextAndAttributes) {
    // Quotes are escaped in attribute values but not in text. Script, style and xmp text is
    // written raw, since the parser reads no entities there and an escaped less-than sign would
    // come back changed. Textarea text has its entities decoded on parsing, so it must be escaped
    // again.
    for (const auto& [markup, html] : Rows{
             {"<p title='a\"b<c>&amp;\u00A0'>x &lt; y &gt; z &amp; \u00A0</p>",
              "<p title=\"a&quot;b&lt;c&gt;&amp;&nbsp;\">x &lt; y &gt; z &amp; &nbsp;</p>"},
             {"<p>\"quotes\" stay</p>", "<p>\"quotes\" stay</p>"},
             {"<script>if (a < b && c > d) {}</script>", "<script>if (a < b && c > d) {}</script>"},
             {"<style>a > b { }</style><xmp><b></xmp>", "<style>a > b { }</style><xmp><b></xmp>"},
             {"<noscript><b>&amp;</b></noscript>", "<noscript><b>&amp;</b></noscript>"},
             {"<textarea><b>&amp;</textarea>", "<textarea>&lt;b&gt;&amp;</textarea>"},
             {"<!-- a -- b -->", "<!-- a -- b -->"},
         })
        EXPECT_EQ(body_of(markup), html) << markup;
}

TEST(Serializer, WritesVoidElementsAndForeignNames) {
    // The slash closes the svg link, which gets an end tag on output, but means nothing on hr.
    for (const auto& [markup, html] : Rows{
             {"<br><img src=a><input disabled><hr/>", "<br><img src=\"a\"><input disabled=\"\"><hr>"},
             {"<svg viewbox='0 0 1 1'><foreignobject><p>x</p></foreignobject></svg>",
              "<svg viewBox=\"0 0 1 1\"><foreignObject><p>x</p></foreignObject></svg>"},
             {"<svg><a xlink:href='#x' xml:lang=en xmlns:xlink='http://www.w3.org/1999/xlink'/></svg>",
              "<svg><a xlink:href=\"#x\" xml:lang=\"en\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"></a></svg>"},
             {"<math><mi>x</mi></math>", "<math><mi>x</mi></math>"},
         })
        EXPECT_EQ(body_of(markup), html) << markup;
}

TEST(Serializer, WritesTemplateContentsInPlaceOfChildren) {
    const Document document = parse_document("<template id=t><p>in</p><template><b>deep</b></template></template>");
    const NodeId tmpl = document.find_first(Name::Template);
    // The contents hang outside the child list, so a writer that walked children alone would print
    // an empty template.
    EXPECT_TRUE(document.children(tmpl).empty());
    EXPECT_EQ(outer_html(document, tmpl), "<template id=\"t\"><p>in</p><template><b>deep</b></template></template>");
    EXPECT_EQ(inner_html(document, tmpl), "<p>in</p><template><b>deep</b></template>");
}

TEST(Serializer, WritesWholeDocumentsAndSingleNodes) {
    Document document = parse_document("<!DOCTYPE html><html lang=en><head><title>T</title></head><body>a<!--c-->");
    EXPECT_EQ(outer_html(document),
              "<!DOCTYPE html><html lang=\"en\"><head><title>T</title></head><body>a<!--c--></body></html>");
    const NodeId body = document.find_first(Name::Body);
    EXPECT_EQ(outer_html(document, document.first_child(body)), "a");
    EXPECT_EQ(outer_html(document, document.last_child(body)), "<!--c-->");
    const NodeId loose = document.create_text("<&>");
    EXPECT_EQ(outer_html(document, loose), "&lt;&amp;&gt;");
    const NodeId fragment = parse_fragment(document, "<td>cell</td>x", Name::Tr);
    EXPECT_EQ(outer_html(document, fragment), "<td>cell</td>x") << "the row's stray text is fostered to the end";
}

TEST(Serializer, ReparsingItsOutputGivesTheSameMarkup) {
    SHARED_DATA_OR_SKIP(pages, "pages");
    for (const auto& entry : std::filesystem::directory_iterator(pages)) {
        const std::string once = outer_html(parse_document(test::contents_of(entry.path())));
        const std::string twice = outer_html(parse_document(once));
        EXPECT_EQ(once.size(), twice.size()) << entry.path().filename();
        // Compared as a bool so that a failure prints the file name and not two whole pages.
        EXPECT_TRUE(once == twice) << entry.path().filename();
    }
}

TEST(Serializer, StopsAtItsLimitWhereverThatFalls) {
    const Document document = parse_document("<p title='a&b'>x &lt; y<br>z</p><!--c-->");
    const std::string whole = outer_html(document);
    // Limit 0 must give an empty string and size plus one the whole text, as substr clamps. The
    // page opens with 25 bytes of html, head and body tags, so limit 38 stops inside the title's
    // ampersand entity.
    for (size_t limit = 0; limit <= whole.size() + 1; ++limit)
        EXPECT_EQ(outer_html(document, DOCUMENT_NODE, nullptr, limit), whole.substr(0, limit)) << limit;
}

} // namespace
} // namespace mavo::html
