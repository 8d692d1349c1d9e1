#include "html/parser.h"
#include "html/serializer.h"
#include "html/walk.h"
#include "support/text.h"

#include <gmock/gmock.h>

namespace mavo::html {
namespace {

using Rows = std::initializer_list<std::pair<std::string_view, std::string_view>>;

std::string fragment_html(std::string_view markup, Name context) {
    Document document = parse_document("");
    return outer_html(document, parse_fragment(document, markup, context));
}

TEST(Parser, AlwaysGivesAnHtmlElement) {
    for (const std::string_view markup : {"", "x", "</html>", "<!--c-->", "\xEF\xBB\xBF", "<frameset>"}) {
        const Document document = parse_document(markup);
        EXPECT_TRUE(document.is_html(document.document_element(), Name::Html)) << markup;
    }
}

TEST(Parser, NormalisesTheInput) {
    const Document document = parse_document("\xEF\xBB\xBFgood\r\nline\rend \xFF\xC0 x");
    const NodeId body = document.find_first(Name::Body);
    EXPECT_EQ(document.text_content(body), "good\nline\nend \uFFFD\uFFFD x");
    EXPECT_EQ(document.children(body).to_vector().size(), 1u) << "adjacent text is merged";
}

TEST(Parser, ReadsCharacterReferences) {
    for (const auto& [markup, text] : Rows{
             {"&amp;&lt;&gt;&quot;&nbsp;", "&<>\"\u00A0"},
             {"&notit; &notin; &not", "\u00ACit; \u2209 \u00AC"},
             {"&CounterClockwiseContourIntegral;", "\u2233"},
             {"&#x41;&#66;&#x1F600;&#0;&#x110000;&#xD800;&#x80;", "AB😀\uFFFD\uFFFD\uFFFD\u20AC"},
             {"&#; &#x; &unknown; & x", "&#; &#x; &unknown; & x"},
         }) {
        const Document document = parse_document(markup);
        EXPECT_EQ(document.text_content(document.find_first(Name::Body)), text) << markup;
    }
    const Document document = parse_document("<a href='?a=1&copy=2&copy;'>");
    EXPECT_EQ(document.attribute(document.find_first(Name::A), Name::Href), "?a=1&copy=2\u00A9");
}

TEST(Parser, RecordsTheDoctype) {
    struct Row {
        std::string_view markup;
        bool quirks;
    };
    for (const Row& row : {Row{"<!DOCTYPE html>", false}, Row{"<p>", true},
                           Row{"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", true},
                           Row{"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"x\">", false}}) {
        const Document document = parse_document(row.markup);
        EXPECT_EQ(document.doctype_info().quirks_mode, row.quirks) << row.markup;
    }
    const Document document = parse_document("<!doctype html public 'p' 's'>");
    EXPECT_EQ(document.kind(document.first_child(DOCUMENT_NODE)), NodeKind::Doctype);
    EXPECT_EQ(document.data(document.first_child(DOCUMENT_NODE)), "html");
    EXPECT_EQ(document.doctype_info().public_id, "p");
    EXPECT_EQ(document.doctype_info().system_id, "s");
}

TEST(Parser, ParsesFragmentsInTheirContext) {
    struct Row {
        std::string_view markup;
        Name context;
        std::string_view html;
    };
    for (const Row& row : {
             Row{"<tr><td>1</td></tr>", Name::Body, "1"},
             Row{"<td>1</td>", Name::Tr, "<td>1</td>"},
             Row{"<b>x</b>", Name::Textarea, "&lt;b&gt;x&lt;/b&gt;"},
             Row{"<b>x</b>", Name::Script, "&lt;b&gt;x&lt;/b&gt;"},
             Row{"<option>a<option>b", Name::Select, "<option>a</option><option>b</option>"},
             Row{"<li>a<li>b", Name::Ul, "<li>a</li><li>b</li>"},
             Row{"</p>x", Name::P, "<p></p>x"},
             Row{"<col>", Name::Colgroup, "<col>"},
             Row{"<head><title>t</title>", Name::Html, "<head><title>t</title></head><body></body>"},
         })
        EXPECT_EQ(fragment_html(row.markup, row.context), row.html) << row.markup;

    Document document;
    const NodeId svg = document.create_element(Name::Svg, Namespace::Svg);
    const NodeId fragment = parse_fragment(document, "<path/><foreignobject><p>x</p></foreignobject>", svg);
    const NodeId path = document.first_child(fragment);
    EXPECT_EQ(document.namespace_of(path), Namespace::Svg);
    EXPECT_EQ(document.local_name(document.next_sibling(path)), "foreignObject");
    EXPECT_TRUE(document.children(svg).empty()) << "the context is left as it is";
    const NodeId text = document.create_text("t");
    EXPECT_EQ(outer_html(document, parse_fragment(document, "<td>x", text)), "x") << "a text context counts as body";
}

TEST(Parser, KeepsTemplateContentsApart) {
    const Document document = parse_document("<template><p id=inside>x</p></template><p id=outside>");
    const NodeId tmpl = document.find_first(Name::Template);
    EXPECT_TRUE(document.children(tmpl).empty());
    EXPECT_EQ(document.find_by_id("inside"), NO_NODE);
    EXPECT_NE(document.find_by_id("outside"), NO_NODE);
    EXPECT_EQ(document.find_first(Name::P, document.template_content(tmpl)), tmpl + 2);
    EXPECT_FALSE(document.is_connected(tmpl + 2));
}

TEST(Parser, MarksAScriptThatTheInputEndsInsideAsAlreadyStarted) {
    const struct {
        std::string_view markup;
        bool started;
    } rows[] = {
        {"<script>a = 1</script>", false}, {"<script>a = 1", true},
        {"<script>a = 1</scr", true},      {"<svg><script>a = 1</script></svg>", false},
        {"<svg><script/>", false},         {"<svg><script><g>a = 1", true},
    };
    for (const auto& [markup, started] : rows) {
        const Document document = parse_document(markup);
        const NodeId script = document.find_first(Name::Script);
        ASSERT_NE(script, NO_NODE) << markup;
        EXPECT_EQ(document.already_started(script), started) << markup;
    }
    // It stays in the tree with what the input had of it.
    const Document document = parse_document("<script>a = 1</scr");
    EXPECT_EQ(inner_html(document, document.find_first(Name::Head)), "<script>a = 1</scr</script>");
}

TEST(Parser, FosterParentsAndAdopts) {
    const Document document = parse_document("<table>a<tr><td>b</table><p><b>1<p>2</b>3");
    EXPECT_EQ(inner_html(document, document.find_first(Name::Body)),
              "a<table><tbody><tr><td>b</td></tr></tbody></table><p><b>1</b></p><p><b>2</b>3</p>");
}

TEST(Parser, EndsADocumentAtItsNodeCapAsIfTheInputEndedThere) {
    // Three nodes for each repetition: the element and two texts.
    const auto markup_of = [](size_t count) {
        std::string markup = "<title>T</title>";
        for (size_t index = 0; index < count; ++index)
            markup += "<b>x</b>y";
        return markup + "<p id=last>end";
    };
    for (const size_t count : {size_t{1000}, size_t{NODE_CAP / 3 + 1000}}) {
        bool cut = false;
        const Document document = parse_document(markup_of(count), &cut);
        const bool over = count > NODE_CAP / 3;
        EXPECT_EQ(cut, over) << count;
        EXPECT_EQ(document.find_by_id("last") == NO_NODE, over) << count;
        EXPECT_LE(document.size(), NODE_CAP + 1) << count;
        // What was read is a whole tree, which reads back as it is.
        EXPECT_NE(document.find_first(Name::Body), NO_NODE) << count;
        const std::string html = outer_html(document, DOCUMENT_NODE);
        EXPECT_EQ(outer_html(parse_document(html), DOCUMENT_NODE), html) << count;
    }
}

// Markup of `nodes` nodes, ending with an element `b` after which a row's markup goes on.
std::string markup_of_nodes(size_t nodes) {
    const std::string head = "<title>T</title><b>x</b>";
    const size_t base = parse_document(head).size();
    std::string markup = "<title>T</title>";
    for (size_t at = 0; at < (nodes - base) % 3; ++at)
        markup += "<br>";
    for (size_t at = 0; at < (nodes - base) / 3; ++at)
        markup += "<b>x</b>y";
    return markup + "<b>x</b>";
}

/// What follows the last `b` of the body.
std::string after_last_b(const Document& document) {
    std::string html;
    for (NodeId node = document.last_child(document.find_first(Name::Body));
         node != NO_NODE && !document.is_html(node, Name::B); node = document.previous_sibling(node))
        html.insert(0, outer_html(document, node));
    return html;
}

/// What the cap keeps of `markup` after a page that leaves it `below_cap` nodes.
struct CapRow {
    size_t below_cap;
    std::string_view markup;
    bool cut;
    std::string_view kept;
};

void expect_cut_as_the_rows_say(std::span<const CapRow> rows) {
    for (const CapRow& row : rows) {
        bool cut = false;
        const Document document =
            parse_document(markup_of_nodes(NODE_CAP - row.below_cap) + std::string(row.markup), &cut);
        EXPECT_EQ(cut, row.cut) << row.markup << " " << row.below_cap;
        EXPECT_EQ(after_last_b(document), row.kept) << row.markup << " " << row.below_cap;
        EXPECT_LE(document.size(), NODE_CAP + 1) << row.markup;
    }
}

// Each row parses a page of four million nodes: the rows are in two tests, so that each ends well within its time
// under the sanitizers.
TEST(Parser, NodeCapKeepsATextOrAScriptWholeOrLeavesItOut) {
    const CapRow rows[] = {
        // A text is whole or absent, whatever tokens it is read from.
        {2, "<p>foo&amp;bar</p>", false, "<p>foo&amp;bar</p>"},
        {2, "<p>foo&amp;bar</p><i>more</i>", true, "<p>foo&amp;bar</p>"},
        {1, "<p>foo&amp;bar</p>", true, "<p></p>"},
        {2, "<p>a</b>b</p>", false, "<p>ab</p>"},
        {0, "more", true, ""},
        {3, "<p><b>q</p>r", true, "<p><b>q</b></p>"},
        // The parser's own names for SVG and MathML are no part of what the page made.
        {3, "<svg><circle r=1></circle></svg>", false, R"(<svg><circle r="1"></circle></svg>)"},
        {3, "<math><mi>x</mi></math>", false, "<math><mi>x</mi></math>"},
        {2, "<math><mi>x</mi></math>", true, "<math><mi></mi></math>"},
        // A script is whole, or left out.
        {2, "<script>if (1 < 2) done = 1;</script>", false, "<script>if (1 < 2) done = 1;</script>"},
        {1, "<script>if (1 < 2) done = 1;</script>", true, ""},
    };
    expect_cut_as_the_rows_say(rows);
    // The filler makes the nodes it is asked for.
    EXPECT_EQ(parse_document(markup_of_nodes(1000)).size(), 1000u);
    EXPECT_EQ(parse_document(markup_of_nodes(1001)).size(), 1001u);
    EXPECT_EQ(parse_document(markup_of_nodes(1002)).size(), 1002u);
}

TEST(Parser, NodeCapReadsEndTagsAndDropsOnlyWhatWouldMakeANode) {
    const CapRow rows[] = {
        // A page whose last node is the last allowed is whole, its end tags read.
        {1, "<div></div></body></html>", false, "<div></div>"},
        {0, "</b></body></html>", false, ""},
        {1, "</body></html>\n", false, "\n"},
        // An end tag that makes a node past the cap is kept, and ends the parse unless the input ends there.
        // One that would make a node past the cap makes none, and the parse ends there.
        {1, "</p>", false, "<p></p>"},
        {0, "</p>", true, ""},
        {0, "</p></body></html>", true, ""},
        {0, "</br>", true, ""},
        {3, "<i><p>q</i>", true, "<i><p>q</p></i>"},
        {0, "<!--c-->", true, ""},
        {0, "<i>", true, ""},
        {0, "<!doctype html></body></html>", false, ""},
    };
    expect_cut_as_the_rows_say(rows);
}

TEST(Parser, NodeCapPutsInATableTextAsTheTreesMarkupReadsIt) {
    const CapRow rows[] = {
        // White space stays in its table, and goes in as the end of the input would put it in place of the token that
        // ends it, once.
        {1, "<table> ", false, "<table> </table>"},
        {1, "<table> </table></body></html>", false, "<table> </table>"},
        {2, "<table><tbody> </tbody> </table>", true, "<table><tbody> </tbody></table>"},
        // A text with more goes before the table, as it does in the tree's markup, which meets it first.
        {1, "<table>x</table>", true, "<table></table>"},
        {1, "<table>x", true, "<table></table>"},
        {2, "y<table>x", false, "yx<table></table>"},
    };
    expect_cut_as_the_rows_say(rows);
    // The white space stays in its table in the tree's own markup, which reads back whole.
    const Document document = parse_document(markup_of_nodes(NODE_CAP - 1) + "<table> ");
    bool cut = false;
    parse_document(outer_html(document, DOCUMENT_NODE), &cut);
    EXPECT_FALSE(cut);
}

TEST(Parser, NodeCapReadsWhatTheEndOfTheInputWouldMakeInItsPlace) {
    // A head that brings the document to the cap, the body that the end of the input makes aside.
    const std::string head = "<html><head><title>T</title>";
    const std::string full_head = head + test::repeated("<meta>", NODE_CAP - (parse_document(head).size() - 1));
    const struct {
        std::string_view markup;
        bool cut;
        std::string_view body;
    } rows[] = {
        {"</head></body></html>", false, "<body></body>"},
        {"</head><body></body></html>", false, "<body></body>"},
        {"</html>", false, "<body></body>"},
        {"</head></br>", true, "<body></body>"},
        {"</head><body class=x>", true, "<body></body>"},
        {"</head>x", true, "<body></body>"},
        {"</head><p>", true, "<body></body>"},
    };
    for (const auto& [markup, cut_expected, body] : rows) {
        bool cut = false;
        const Document document = parse_document(full_head + std::string(markup), &cut);
        EXPECT_EQ(cut, cut_expected) << markup;
        EXPECT_EQ(outer_html(document, document.find_first(Name::Body)), body) << markup;
        // A whole page's own markup reads back whole, so that its text counts as the page did.
        if (!cut) {
            bool cut_again = false;
            const std::string html = outer_html(document, DOCUMENT_NODE);
            EXPECT_EQ(outer_html(parse_document(html, &cut_again), DOCUMENT_NODE), html) << markup;
            EXPECT_FALSE(cut_again) << markup;
        }
    }
}

TEST(Parser, NodeCapCountsAttributesAndNamesWithTheNodes) {
    const struct {
        std::string_view markup;
        bool cut;
        std::string_view kept;
        size_t names;
    } rows[] = {
        // Ten left: ten attributes fit, with their element past the cap as the last token may be; eleven do not, and
        // the tag is dropped whole.
        {"<i id class title lang dir hidden style name type value>", false,
         R"(<i id="" class="" title="" lang="" dir="" hidden="" style="" name="" type="" value=""></i>)", 0},
        {"<i id class title lang dir hidden style name type value href>", true, "", 0},
        // A name the document did not know costs as much as a node: five names and their attributes fill the room.
        {"<i q1 q2 q3 q4 q5 q6 q7 q8 q9 q10>", true, "", 5},
        {"<i q1 q2 q3 q4>", false, R"(<i q1="" q2="" q3="" q4=""></i>)", 4},
        // A duplicate past the room is no loss.
        {"<i id class title lang dir hidden style name type value id>", false,
         R"(<i id="" class="" title="" lang="" dir="" hidden="" style="" name="" type="" value=""></i>)", 0},
        // Past the cap, end tags of names the document lacks close nothing and are not kept as names.
        {"<i id class title lang dir hidden style name type value></q1></q2></i>", false,
         R"(<i id="" class="" title="" lang="" dir="" hidden="" style="" name="" type="" value=""></i>)", 0},
    };
    for (const auto& [markup, cut_expected, kept, names] : rows) {
        bool cut = false;
        const Document document = parse_document(markup_of_nodes(NODE_CAP - 10) + std::string(markup), &cut);
        EXPECT_EQ(cut, cut_expected) << markup;
        EXPECT_EQ(after_last_b(document), kept) << markup;
        EXPECT_EQ(document.name_count(), names) << markup;
    }
}

// Each of these would take quadratic time or a deep recursion in a textbook parser.
TEST(Parser, PathologicalInputsParseSerializeAndFree) {
    constexpr size_t DEPTH = 200000;
    {
        std::string markup;
        for (size_t index = 0; index < DEPTH; ++index)
            markup += "<div>";
        const Document document = parse_document(markup);
        size_t depth = 0;
        for (NodeId node = document.find_first(Name::Div); node != NO_NODE; node = document.first_child(node))
            ++depth;
        EXPECT_EQ(depth, DEPTH);
        const std::string html = inner_html(document, document.find_first(Name::Body));
        EXPECT_EQ(html.size(), DEPTH * 11);
        size_t entered = 0;
        for (Walk walk(document, DOCUMENT_NODE); walk.next();)
            entered += walk.entering() ? 1 : 0;
        EXPECT_EQ(entered, DEPTH + 4);
        Document copy = parse_document("");
        EXPECT_NE(copy.clone(DOCUMENT_NODE, true), NO_NODE);
    }
    {
        std::string markup = "<p";
        for (size_t index = 0; index < DEPTH; ++index)
            markup += " a" + std::to_string(index) + "=" + std::to_string(index);
        markup += " a0=again>";
        const Document document = parse_document(markup);
        const NodeId p = document.find_first(Name::P);
        ASSERT_EQ(document.attributes(p).size(), DEPTH);
        EXPECT_EQ(document.attribute(p, "a0"), "0") << "the first of two attributes of one name wins";
        EXPECT_EQ(document.attribute(p, "a199999"), "199999");
        EXPECT_EQ(outer_html(document, p).size(),
                  markup.size() - std::string_view(" a0=again").size() + 2 * DEPTH + std::string_view("</p>").size());
    }
    {
        constexpr size_t COUNT = 50000;
        std::string markup;
        for (size_t index = 0; index < COUNT; ++index)
            markup += "<div><span><b>";
        for (size_t index = 0; index < COUNT; ++index)
            markup += "</p></li></em></h1></table></td></object></form></i>";
        const Document document = parse_document(markup);
        EXPECT_EQ(document.size(), 3 * COUNT + 4 + COUNT) << "one p from each </p>, nothing else";
        EXPECT_FALSE(outer_html(document).empty());
    }
}

} // namespace
} // namespace mavo::html
