/*
 * Checks the selector engine from three sides: tables of selectors with the ids they must find,
 * large inputs whose result counts follow from the tree's shape, and an independent matcher run on
 * random trees and selectors. Table cases pass through select(), which also holds the results of
 * all(), first() and matches() against each other before turning nodes into a string.
 * ReferenceCheck draws a tree and a selector from one seeded generator, writes the selector out as
 * text for the real parser, and evaluates its own structure by trying each combination. The last
 * test replaces random trees with saved pages and compares each selector with a handwritten
 * predicate.
 */
#include "html/parser.h"
#include "html/selector.h"
#include "html/selector_program.h"
#include "support/paths.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

namespace mavo::html {
namespace {

/// The ids of the nodes, or the local names of those without one, separated by spaces.
std::string ids(const Document& document, const std::vector<NodeId>& nodes) {
    std::string out;
    for (const NodeId node : nodes) {
        // The separator depends on what has been written so far, so the first name gets no leading
        // space.
        out += out.empty() ? "" : " ";
        out += document.attribute(node, Name::Id).value_or(document.local_name(node));
    }
    return out;
}

// Returns the found ids as one string, or the parse error with a prefix, so a table can expect
// either in the same column. On the way it checks that the engine's other entry points agree with
// all().
std::string select(const Document& document, std::string_view text, NodeId root = DOCUMENT_NODE) {
    const auto selector = Selector::parse(text);
    if (!selector)
        return "error: " + selector.error().message;
    const std::vector<NodeId> found = selector->all(document, root);
    const NodeId first = selector->first(document, root);
    // first() has to give the front of the list, which is the first match in document order, and
    // NO_NODE when the list is empty.
    EXPECT_EQ(first, found.empty() ? NO_NODE : found.front()) << text;
    // Node ids are dense integers here, so this visits text, comment and detached nodes as well as
    // elements.
    for (NodeId node = 0; node < document.size(); ++node) {
        const bool listed = std::ranges::find(found, node) != found.end();
        // The comparison holds just for a search of the whole document. A smaller root leaves out
        // nodes that still match, a detached node can match without being listed, and matches()
        // takes the node itself as :scope where all() takes the root.
        if (root == DOCUMENT_NODE && !text.contains("scope") && document.is_connected(node) &&
            selector->matches(document, node) != listed)
            ADD_FAILURE() << text << ": matches() and all() disagree on " << node;
    }
    return ids(document, found);
}

struct Case {
    std::string_view selector;
    std::string_view expected;
};

// Each failure prints its selector, and EXPECT lets the remaining rows run.
void expect_cases(const Document& document, std::initializer_list<Case> cases) {
    for (const auto& [selector, expected] : cases)
        EXPECT_EQ(select(document, selector), expected) << selector;
}

// There is no whitespace between the tags, so no stray text nodes arise. The comment sits between
// p1 and p2 to show that sibling combinators and child positions skip it, and p3 holds a single
// space, which is enough to stop it from being :empty.
const std::string_view PAGE = "<div id='main' class='box wide'>"
                              "<h1 id='title' lang='en-GB'>Title</h1>"
                              "<p id='p1' class='lead'>One</p>"
                              "<!--note-->"
                              "<p id='p2' data-state='Open Now'>Two<span id='s1'></span></p>"
                              "<ul id='list'><li id='l1'></li><li id='l2' class='x'></li><li id='l3'></li>"
                              "<li id='l4'></li><li id='l5'></li></ul>"
                              "<a id='link' href='https://example.test/a.pdf' rel='nofollow noopener'>a</a>"
                              "</div>"
                              "<section id='side'><p id='p3'> </p><em id='e1'></em></section>";

TEST(Selector, MatchesSimpleSelectorsAndCombinators) {
    const Document document = parse_document(PAGE);
    expect_cases(document, {
                               {"p", "p1 p2 p3"},
                               {"P", "p1 p2 p3"},
                               {"#p2", "p2"},
                               {"#P2", ""},
                               {".lead", "p1"},
                               {".box.wide", "main"},
                               {".box.narrow", ""},
                               {"div p", "p1 p2"},
                               {"div > p", "p1 p2"},
                               {"body > * > p", "p1 p2 p3"},
                               {"h1 + p", "p1"},
                               {"h1 ~ p", "p1 p2"},
                               {"p + p", "p2"},
                               {"li + li + li", "l3 l4 l5"},
                               {"div span", "s1"},
                               {"div > span", ""},
                               {"body div ul > li.x ~ li", "l3 l4 l5"},
                               {"section p, h1, #s1", "title s1 p3"},
                               {"p, p, .lead", "p1 p2 p3"},
                               {"*|p", "p1 p2 p3"},
                               {"|p", ""},
                               {"div\t>\n p", "p1 p2"},
                               {"div/* a comment */p", "error: Token \"p\" was not expected"},
                           });
}

TEST(Selector, MatchesAttributesWithEveryOperator) {
    const Document document = parse_document(PAGE);
    // The edge cases are values that cannot match. ~= compares whole words, so a value with a
    // space in it or an empty one finds nothing. |= needs equality or a hyphen right after the
    // value, so en matches en-GB while en-G does not, the next character being B. Empty values for
    // $= and *= match nothing, though each string contains the empty string.
    expect_cases(document, {
                               {"[href]", "link"},
                               {"[HREF]", "link"},
                               {"[data-state='Open Now']", "p2"},
                               {"[data-state='open now']", ""},
                               {"[data-state='open now' i]", "p2"},
                               {"[data-state='Open Now' s]", "p2"},
                               {"[rel~=noopener]", "link"},
                               {"[rel~='nofollow noopener']", ""},
                               {"[rel~='']", ""},
                               {"[lang|=en]", "title"},
                               {"[lang|=EN i]", "title"},
                               {"[lang|=en-G]", ""},
                               {"[href^='https://']", "link"},
                               {"[href$=\".PDF\" i]", "link"},
                               {"[href$='']", ""},
                               {"[href*=example]", "link"},
                               {"[href*='']", ""},
                               {"[ class = 'box wide' ]", "main"},
                               {"[*|href]", "link"},
                               {"[|href]", "link"},
                           });
}

TEST(Selector, FoldsCaseOfNamesOnlyForHtmlElements) {
    // The parser keeps the mixed case of foreignObject and viewBox inside svg, which gives
    // elements whose names must be compared exactly.
    const Document document = parse_document(
        "<div id='d' data-x='1'></div><svg id='v' viewBox='0 0 1 1'><foreignObject id='f'></foreignObject>"
        "</svg>");
    // For an HTML element the selector's name is folded, so DIV and DATA-X match. For an svg
    // element it is compared as written, so foreignobject and viewbox find nothing.
    expect_cases(document, {
                               {"DIV", "d"},
                               {"[DATA-X]", "d"},
                               {"foreignObject", "f"},
                               {"foreignobject", ""},
                               {"[viewBox]", "v"},
                               {"[viewbox]", ""},
                           });
}

TEST(Selector, ReadsEscapesAndStrings) {
    const Document document = parse_document("<p id='123' class='a.b'></p><p id='x' class='y' title='say \"hi\"'></p>"
                                             "<p id='é' class='日本'></p><input id='n' name='a\"b\\c'>");
    // Backslashes are doubled for C++, so the first selector reads #\31 23. Hex 31 is the
    // character 1 and the space ends the escape, which leaves the id 123; without the space the
    // digits 23 would be read as part of the escape. In the same way \70 is p, so \70#x is p#x.
    // Inside a string, a backslash before a newline removes both.
    expect_cases(document, {
                               {"#\\31 23", "123"},
                               {"#\\31\\32\\33", "123"},
                               {".a\\.b", "123"},
                               {"\\70#x", "x"},
                               {"[title='say \"hi\"']", "x"},
                               {"[title=\"say \\\"hi\\\"\"]", "x"},
                               {"#\\e9", "é"},
                               {"#é", "é"},
                               {".日本", "é"},
                               {"[title='say \\\n\"hi\"']", "x"},
                               {"[name=\"a\\\"b\\\\c\"]", "n"},
                           });
}

TEST(Selector, MatchesStructuralPseudoClasses) {
    const Document document = parse_document(PAGE);
    // Positions count from one and n runs from zero. 3n - 1 gives -1, 2, 5, so l2 and l5 match;
    // -n+2 gives 2, 1, 0, so l1 and l2 match; 0n+0 and -2n-1 never reach a position. Under #main
    // the third child is p2, since h1 and p1 come before it and the comment is not counted.
    expect_cases(document, {
                               {":root", "html"},
                               {"li:first-child", "l1"},
                               {"li:last-child", "l5"},
                               {"li:nth-child(2)", "l2"},
                               {"li:nth-child(2n)", "l2 l4"},
                               {"li:nth-child(2n+1)", "l1 l3 l5"},
                               {"li:nth-child(odd)", "l1 l3 l5"},
                               {"li:nth-child(EVEN)", "l2 l4"},
                               {"li:nth-child(-n+2)", "l1 l2"},
                               {"li:nth-child(n+4)", "l4 l5"},
                               {"li:nth-child( 3n - 1 )", "l2 l5"},
                               {"li:nth-child(+n)", "l1 l2 l3 l4 l5"},
                               {"li:nth-child(0n+0)", ""},
                               {"li:nth-child(-2n-1)", ""},
                               {"li:nth-last-child(2)", "l4"},
                               {"li:nth-last-child(-n+2)", "l4 l5"},
                               {"p:first-of-type", "p1 p3"},
                               {"p:last-of-type", "p2 p3"},
                               {"p:nth-of-type(2)", "p2"},
                               {"p:nth-last-of-type(2)", "p1"},
                               {"#main > :nth-child(3)", "p2"},
                               {"#side > :only-of-type", "p3 e1"},
                               {"#p2 > :only-child", "s1"},
                               {"p:only-child", ""},
                               {"#main :empty", "s1 l1 l2 l3 l4 l5"},
                               {"section :empty", "e1"},
                           });
}

TEST(Selector, MatchesLogicalPseudoClassesAndHas) {
    const Document document = parse_document(PAGE);
    // :is() drops the entries it cannot parse and keeps the others, and an empty list matches
    // nothing. To skip a bad entry the parser has to balance brackets: the comma in p:foo(a, b)
    // does not start a new entry, and the stray ] does not close the list, so h1 survives and p1
    // is found.
    expect_cases(document, {
                               {":is(h1, .lead)", "title p1"},
                               {":where(h1, .lead) + p", "p1 p2"},
                               {"p:not(.lead)", "p2 p3"},
                               {"li:not(:first-child, :last-child)", "l2 l3 l4"},
                               {":not(div p) > span", ""},
                               {":is(div p) > span", "s1"},
                               {":is(section, div) > :is(em, p):not(:first-child)", "p1 p2 e1"},
                               {"div:has(span)", "main"},
                               {"p:has(> span)", "p2"},
                               {"h1:has(+ p)", "title"},
                               {"h1:has(~ ul > .x)", "title"},
                               {"li:has(~ .x)", "l1"},
                               {":has(> li:nth-child(5))", "list"},
                               {"body > :has(p span)", "main"},
                               {"body > :has(section span)", ""},
                               {"body > :has(p > span)", "main"},
                               {"div:has(:has(span))", "main"},
                               {"div:has(> :has(> span))", "main"},
                               {":has(.nothing)", ""},
                               {"li:not(:has(*))", "l1 l2 l3 l4 l5"},
                               {":is(:unknown, h1)", "title"},
                               {":is()", ""},
                               {":is(h1, ], (]), p:foo(a, b)) + p", "p1"},
                           });
}

TEST(Selector, ScopeIsTheQueryRoot) {
    const Document document = parse_document(PAGE);
    const NodeId main = document.find_by_id("main");
    const NodeId side = document.find_by_id("side");
    // The scope here is the div, which is outside its own results but still serves as the left
    // side of the child combinator.
    EXPECT_EQ(select(document, ":scope > p", main), "p1 p2");
    EXPECT_EQ(select(document, ":scope", main), "") << "the root itself is not below itself";
    EXPECT_EQ(select(document, "*", side), "p3 e1");
    // What lies above the root still counts for the combinators.
    EXPECT_EQ(select(document, "body p", side), "p3");
    // Both the div and the section lie outside the searched subtree, the section being the root
    // itself, yet they satisfy the left parts.
    EXPECT_EQ(select(document, "div ~ section em", side), "e1");
    // A document has no element for a scope, so :scope is :root there.
    EXPECT_EQ(select(document, ":scope > body"), "body");
    EXPECT_EQ(select(document, ":scope"), "html");

    const auto scoped = Selector::parse(":scope");
    // matches() and closest() are given no root, so the node asked about is its own scope. That is
    // why select() leaves :scope out of its comparison.
    EXPECT_TRUE(scoped->matches(document, main));
    EXPECT_EQ(scoped->closest(document, document.find_by_id("s1")), document.find_by_id("s1"));
}

TEST(Selector, MatchesAndClosestLookAtOneNodeAndItsAncestors) {
    const Document document = parse_document(PAGE);
    const NodeId span = document.find_by_id("s1");
    const auto selector = Selector::parse("div, p");
    // The nearest ancestor wins, not the first entry of the list: p2 is the parent of s1, while
    // the div comes later on the way up.
    EXPECT_EQ(selector->closest(document, span), document.find_by_id("p2"));
    EXPECT_EQ(Selector::parse("div")->closest(document, span), document.find_by_id("main"));
    // The search starts at the node itself, before its ancestors.
    EXPECT_EQ(Selector::parse("span")->closest(document, span), span);
    EXPECT_EQ(Selector::parse("section")->closest(document, span), NO_NODE);
    EXPECT_FALSE(Selector::parse("*")->matches(document, DOCUMENT_NODE));
    const NodeId text = document.first_child(document.find_by_id("title"));
    ASSERT_TRUE(document.is_text(text));
    EXPECT_FALSE(Selector::parse("*")->matches(document, text));
    // A text node matches no selector, but closest() still climbs from it to its parent.
    EXPECT_EQ(Selector::parse("h1")->closest(document, text), document.find_by_id("title"));
}

TEST(Selector, WorksOnDetachedTreesAndNeverEntersTemplates) {
    Document document =
        parse_document("<template id='t'><p id='inside'><b id='deep'></b></p></template><p id='outside'></p>");
    // The contents form a tree of their own, held apart from the template element's children, so a
    // search has to be given this node as root to reach them.
    const NodeId content = document.template_content(document.find_by_id("t"));
    EXPECT_EQ(select(document, "p"), "outside");
    EXPECT_EQ(select(document, "b"), "");
    EXPECT_EQ(select(document, "p", content), "inside");
    // With this root, :scope stands for the node that holds the contents, even though :root
    // matches nothing there.
    EXPECT_EQ(select(document, ":scope > p > b", content), "deep");
    EXPECT_EQ(select(document, "template p", content), "") << "the contents are not the template's children";
    EXPECT_EQ(select(document, ":root, :root *", content), "");

    const NodeId fragment = document.create_fragment();
    const NodeId a = document.create_element(Name::A);
    const NodeId b = document.create_element(Name::B);
    document.append_child(fragment, a);
    document.append_child(a, b);
    EXPECT_EQ(select(document, "a > b", fragment), "b");
    // a has no parent element, just the fragment, and still counts as the first and last child.
    EXPECT_EQ(select(document, ":first-child:last-child", fragment), "a b");
    EXPECT_EQ(select(document, "b", a), "b");
    EXPECT_TRUE(Selector::parse(":only-child")->matches(document, a));
    EXPECT_TRUE(Selector::parse("a b")->matches(document, b));
    // Having no parent element is not enough to be :root; that takes a place directly under the
    // document.
    EXPECT_FALSE(Selector::parse(":root")->matches(document, a));

    // An element without any parent is treated as alone among its siblings, so each positional
    // test gives it position one from both ends. The code behind these tests must therefore cope
    // with a missing parent.
    const NodeId lone = document.create_element(Name::Div);
    EXPECT_TRUE(Selector::parse("div:first-child:nth-last-child(1):only-of-type")->matches(document, lone));
    // The root of a search is not part of its results, so a lone div does not find itself.
    EXPECT_EQ(Selector::parse("div")->first(document, lone), NO_NODE);
}

TEST(Selector, DescribesWhatItCannotParse) {
    for (const auto& [text, message] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"", "Unexpected EOL"},
             {"[", "Unexpected EOL"},
             {"[href", "Unexpected EOL"},
             {"a,", "Unexpected EOL"},
             {"a >", "Unexpected EOL"},
             {"a:", "Unexpected EOL"},
             {"a:is(b", "Unexpected EOL"},
             {"> a", "Token \">\" was not expected"},
             {",a", "Token \",\" was not expected"},
             {"a,,b", "Token \",\" was not expected"},
             {"a > > b", "Token \">\" was not expected"},
             {"a)", "Token \")\" was not expected"},
             {"[1]", "Token \"1\" was not expected"},
             {"[a=]", "Token \"]\" was not expected"},
             {"[a=b c]", "Token \"c\" was not expected"},
             {"[a=\"b\"\"c\"]", "Token \"\\\"c\\\"\" was not expected"},
             {".1col", "Token \".1col\" was not expected"},
             {"#1a", "Token \"#1a\" was not expected"},
             {"a \\\nb", "Token \"\\\\\" was not expected"},
             {":hover", "Token \"hover\" was not expected"},
             {":nth-child(2n+1 of p)", "Token \"of\" was not expected"},
             {":nth-child()", "Token \")\" was not expected"},
             {":nth-child(n+-1)", "Token \"-1\" was not expected"},
             {":not()", "Token \")\" was not expected"},
             {":has()", "Token \")\" was not expected"},
             {":has(:foo)", "Token \"foo\" was not expected"},
             {": hover", "Token \" \" was not expected"},
             {"p::before", "Token \"before\" was not expected"},
             {"p::1", "Expected identity for pseudoelement, got \"1\" instead"},
             {"@media", "Invalid @-rule \"media\""},
             {"a @b", "Invalid @-rule \"b\""},
             {"svg|rect", "The qualified name was invalid"},
             {"[xlink|href]", "The qualified name was invalid"},
             {":\n", "Token \"\\n\" was not expected"},
             {"a\x01", "Token \"\\u{1}\" was not expected"},
         }) {
        const auto selector = Selector::parse(text);
        // This has to stop the test, since the next line reads an error that a parsed selector
        // does not have.
        ASSERT_FALSE(selector) << text;
        EXPECT_EQ(selector.error().message, message) << text;
    }
}

TEST(Selector, BoundsNesting) {
    constexpr int MAX_NESTING = 32;
    // Alternates the two functions so that both count towards one shared limit: depth 3 gives
    // ":is(:has(:is(p)))".
    const auto nested = [](int depth) {
        std::string text;
        for (int level = 0; level < depth; ++level)
            text += level % 2 == 0 ? ":is(" : ":has(";
        return text + "p" + std::string(depth, ')');
    };
    // The limit itself is allowed and one level more is refused, which fixes the boundary exactly.
    EXPECT_TRUE(Selector::parse(nested(MAX_NESTING)));
    const auto deeper = Selector::parse(nested(MAX_NESTING + 1));
    ASSERT_FALSE(deeper);
    EXPECT_TRUE(deeper.error().message.starts_with("Unexpected error occurred. Please report this to the developer\n"))
        << deeper.error().message;
    EXPECT_TRUE(deeper.error().message.contains("more than 32 deep")) << deeper.error().message;
    // A forgiving list does not forgive that.
    EXPECT_FALSE(Selector::parse(":is(" + nested(MAX_NESTING) + ", p)"));
    // Plain brackets must end in an error as well. A parser that recursed for each one without a
    // bound would go 100000 calls deep.
    EXPECT_FALSE(Selector::parse(std::string(100000, '(')));
    EXPECT_FALSE(Selector::parse(std::string(100000, '[')));
}

/// `count` elements, each the child of the one before, under the document node.
NodeId build_chain(Document& document, Name name, int count) {
    // Returns the deepest element, so the caller can append below it. With a count of zero that is
    // the document node itself.
    NodeId parent = DOCUMENT_NODE;
    for (int level = 0; level < count; ++level) {
        const NodeId element = document.create_element(name);
        document.append_child(parent, element);
        parent = element;
    }
    return parent;
}

// Asks for all() alone. Going through select() would add a matches() call for each node, which is
// too much work for trees of this size. The text must be a valid selector.
size_t count(const Document& document, const std::string& text) {
    return Selector::parse(text).value().all(document).size();
}

// Each of these would take years if a failed combinator were tried again for every descendant, or overflow the
// stack if matching recursed over the tree.
TEST(Selector, StaysPolynomialOnDeepTreesAndLongChains) {
    constexpr int DEPTH = 5000;
    Document document;
    const NodeId bottom = build_chain(document, Name::Div, DEPTH);
    document.append_child(bottom, document.create_element(Name::I));

    // The single i has 5000 div ancestors, more than the 100 needed, so the chain holds.
    EXPECT_EQ(count(document, test::repeated("div ", 100) + "i"), 1u);
    // No b exists, so the leftmost part fails after 100 divs have matched. A matcher that then
    // tried every other choice of ancestors would face a combinatorial number of them.
    EXPECT_EQ(count(document, "b " + test::repeated("div ", 100) + "i"), 0u);
    // A div needs 50 others above it, which rules out the top 50 and leaves 4950.
    EXPECT_EQ(count(document, test::repeated("div ", 50) + "div"), static_cast<size_t>(DEPTH - 50));
    EXPECT_EQ(count(document, test::repeated("div > ", 100) + "i"), 1u);
    EXPECT_EQ(count(document, test::repeated(":not(b) ", 50) + "i"), 1u);
    EXPECT_EQ(count(document, "div:has(i)"), static_cast<size_t>(DEPTH));
    EXPECT_EQ(count(document, "div:has(b)"), 0u);
    // The innermost :has(i) holds for all 5000 divs. Each further level needs a matching div
    // strictly below, which loses the deepest one each time: 4999, 4998, 4997.
    EXPECT_EQ(count(document, ":has(:has(:has(:has(i))))"), static_cast<size_t>(DEPTH - 3));
    // The last of the three divs must be the parent of i, so the anchor needs at least three divs
    // below it. The deepest three have fewer, which leaves 4997.
    EXPECT_EQ(count(document, "div:has(div div div > i)"), static_cast<size_t>(DEPTH - 3));
    EXPECT_EQ(count(document, ":has(" + test::repeated("div ", 30) + "b)"), 0u);
    EXPECT_EQ(count(document, ":is(div :is(div :is(div :is(div i))))"), 1u);
    // The topmost div is the document element, so this climbs the entire chain from the bottom.
    EXPECT_EQ(Selector::parse(":root")->closest(document, bottom), document.document_element());
}

TEST(Selector, StaysPolynomialOnLongSiblingLists) {
    constexpr int WIDTH = 10000;
    Document document;
    // A chain of one returns the ul itself, which becomes the parent of all the items.
    const NodeId list = build_chain(document, Name::Ul, 1);
    for (int index = 0; index < WIDTH; ++index)
        document.append_child(list, document.create_element(Name::Li));

    // An item needs 50 others before it, so the first 50 drop out and 9950 remain.
    EXPECT_EQ(count(document, test::repeated("li ~ ", 50) + "li"), static_cast<size_t>(WIDTH - 50));
    EXPECT_EQ(count(document, test::repeated("li ~ ", 50) + "b"), 0u);
    // As with the deep tree, the part that cannot match is the leftmost, so the failure shows up
    // after the li parts have matched.
    EXPECT_EQ(count(document, "b ~ " + test::repeated("li ~ ", 50) + "li"), 0u);
    EXPECT_EQ(count(document, "li:nth-child(2n+1)"), static_cast<size_t>(WIDTH / 2));
    // Counted from the end, exactly one li is third, and the ul is the sole element of its type.
    EXPECT_EQ(count(document, ":nth-last-of-type(3)"), 1u);
    // Every item but the last has one after it. The count two lines further on is the mirror of
    // this for the missing match, and the final one finds that last item.
    EXPECT_EQ(count(document, "li:has(~ li)"), static_cast<size_t>(WIDTH - 1));
    EXPECT_EQ(count(document, "li:has(~ b)"), 0u);
    EXPECT_EQ(count(document, "ul:has(> li + li + b)"), 0u);
    EXPECT_EQ(count(document, "li:not(:has(+ li))"), 1u);
}

TEST(Selector, ParsesLongListsAndChains) {
    const Document document = parse_document("<p id='x'></p>");
    // The entry that matches stands at the very end, behind 20000 that do not, so the whole list
    // has to be parsed and tried.
    std::string list = test::repeated("a, ", 20000) + "p";
    EXPECT_EQ(select(document, list), "x");
    EXPECT_EQ(select(document, test::repeated("b ", 20000) + "p"), "");
    // This is a single compound with 20000 conditions, all true. The html, head and body elements
    // were added by the parser.
    EXPECT_EQ(select(document, test::repeated(":not(b)", 20000)), "html head body x");
}

// Random selectors over random trees, against the definitions read as plainly as possible: every combinator tried at
// every candidate, nothing remembered. Small enough that doing so is quick.
class ReferenceCheck {
public:
    // The same seed gives the same trees and selectors, so a failing round can be repeated.
    explicit ReferenceCheck(uint32_t seed) : random_(seed) {}

    // Declared ahead because the two types contain each other through vectors, which may name a
    // type that is not yet complete.
    struct Compound;
    struct Complex {
        /// `combinators[i]` joins `compounds[i - 1]` and `compounds[i]`; for a relative selector, `combinators[0]`
        /// joins the anchor and the first compound.
        std::vector<Combinator> combinators;
        // Has the same length as `combinators`, since complex() adds one of each per step.
        std::vector<Compound> compounds;
    };
    struct Compound {
        // "*" stands for any element; other values are compared with the local name.
        std::string tag;
        bool has_class = false;
        bool first_child = false;
        // Each entry is written as a pseudo-class of its own, so all of them must hold together;
        // they are not alternatives within one list.
        std::vector<Complex> is, is_not, has;
    };

    Document tree() {
        Document document;
        // The document node sits at index 0, so the elements start at 1.
        std::vector<NodeId> elements{DOCUMENT_NODE};
        for (int index = 0; index < 24; ++index) {
            const NodeId element = document.create_element(pick({"a", "b", "c"}));
            if (random_() % 3 == 0)
                document.set_attribute(element, Name::Class, "x");
            // The first element goes under the document and later ones under a random earlier
            // element, so there is one root. With two entries the index is 1 + r % 1, which is 1.
            // The test for index 0 also avoids a remainder by zero, as the size minus one is zero
            // then.
            document.append_child(elements[index == 0 ? 0 : 1 + random_() % (elements.size() - 1)], element);
            elements.push_back(element);
        }
        return document;
    }

    // Draws one to three compounds. It and compound() call each other, with the depth rising by
    // one for each pseudo-class entered.
    Complex complex(int depth) {
        Complex result;
        const int length = 1 + static_cast<int>(random_() % 3);
        for (int index = 0; index < length; ++index) {
            // Gives 1 to 4, which leaves out Combinator::None. The first one is drawn for every
            // selector but has a meaning just for a relative one.
            result.combinators.push_back(static_cast<Combinator>(1 + random_() % 4));
            result.compounds.push_back(compound(depth));
        }
        return result;
    }

    // A relative selector also writes its first combinator, as in ":has( > b)"; otherwise the text
    // starts with the first compound.
    static std::string text(const Complex& complex, bool relative) {
        std::string out;
        for (size_t index = 0; index < complex.compounds.size(); ++index) {
            if (index > 0 || relative)
                out += COMBINATORS[static_cast<int>(complex.combinators[index])];
            out += text(complex.compounds[index]);
        }
        return out;
    }

    // Starts at the last compound, the one that describes the element itself, and works to the
    // left.
    bool matches(const Document& document, NodeId element, const Complex& complex) const {
        return matches_from(document, element, complex, complex.compounds.size() - 1);
    }

private:
    // Indexed by the numeric value of Combinator, so the order here must follow the order of that
    // enumeration.
    static constexpr std::string_view COMBINATORS[] = {"", " ", " > ", " + ", " ~ "};

    std::string pick(std::initializer_list<const char*> choices) {
        return *(choices.begin() + random_() % choices.size());
    }

    Compound compound(int depth) {
        Compound result{.tag = pick({"*", "a", "b", "c"})};
        result.has_class = random_() % 4 == 0;
        result.first_child = random_() % 6 == 0;
        // Depths 0 and 1 may hold inner selectors and depth 2 may not. This ends the recursion and
        // keeps the nesting far below the parser's limit.
        if (depth < 2) {
            for (auto* list : {&result.is, &result.is_not, &result.has}) {
                if (random_() % 5 == 0)
                    list->push_back(complex(depth + 1));
            }
        }
        return result;
    }

    static std::string text(const Compound& compound) {
        std::string out = compound.tag;
        out += compound.has_class ? ".x" : "";
        out += compound.first_child ? ":first-child" : "";
        for (const auto& [name, lists, relative] : {std::tuple{":is(", &compound.is, false},
                                                    {":not(", &compound.is_not, false},
                                                    {":has(", &compound.has, true}}) {
            for (const Complex& inner : *lists)
                out += name + text(inner, relative) + ")";
        }
        return out;
    }

    // Lists every element that the combinator can reach: descendants and later siblings when
    // `rightward`, ancestors and earlier siblings otherwise. Callers ask whether one of them fits,
    // so the order does not matter.
    static std::vector<NodeId> related(const Document& document, NodeId element, Combinator combinator,
                                       bool rightward) {
        std::vector<NodeId> found;
        const auto add_while = [&](NodeId at, auto step) {
            for (; at != NO_NODE; at = step(at)) {
                // A climb through the parents ends at the document node, which is not an element
                // and must not be offered as a candidate.
                if (document.is_element(at))
                    found.push_back(at);
            }
        };
        const auto parent = [&](NodeId at) { return document.parent(at); };
        const auto previous = [&](NodeId at) { return document.previous_element_sibling(at); };
        const auto next = [&](NodeId at) { return document.next_element_sibling(at); };
        switch (combinator) {
        case Combinator::Descendant:
            if (rightward)
                found = document.descendant_elements(element).to_vector();
            else
                add_while(document.parent(element), parent);
            break;
        case Combinator::Child:
            if (rightward)
                found = document.child_elements(element).to_vector();
            else if (document.is_element(document.parent(element)))
                found.push_back(document.parent(element));
            break;
        case Combinator::NextSibling:
            if (const NodeId sibling = rightward ? next(element) : previous(element); sibling != NO_NODE)
                found.push_back(sibling);
            break;
        case Combinator::SubsequentSibling:
            if (rightward)
                add_while(next(element), next);
            else
                add_while(previous(element), previous);
            break;
        case Combinator::None: break;
        }
        return found;
    }

    bool compound_matches(const Document& document, NodeId element, const Compound& compound) const {
        if (compound.tag != "*" && document.local_name(element) != compound.tag)
            return false;
        if (compound.has_class && !document.has_class(element, "x"))
            return false;
        // Previous siblings are looked up among elements, so text before the element would not
        // matter.
        if (compound.first_child && document.previous_element_sibling(element) != NO_NODE)
            return false;
        for (const Complex& inner : compound.is) {
            if (!matches(document, element, inner))
                return false;
        }
        for (const Complex& inner : compound.is_not) {
            if (matches(document, element, inner))
                return false;
        }
        for (const Complex& inner : compound.has) {
            bool found = false;
            // The first combinator leads from the anchor to each possible start, and
            // relative_from() follows the rest from there. Once one start fits, the short circuit
            // skips the work for the others.
            for (const NodeId start : related(document, element, inner.combinators[0], true))
                found = found || relative_from(document, start, inner, 0);
            if (!found)
                return false;
        }
        return true;
    }

    // Checks compounds[index] at this element, then looks to the left for one that fits
    // compounds[index - 1], down to index 0.
    bool matches_from(const Document& document, NodeId element, const Complex& complex, size_t index) const {
        if (!compound_matches(document, element, complex.compounds[index]))
            return false;
        if (index == 0)
            return true;
        // Every candidate is tried, as the nearest may be the wrong one. For "a > b c" on nested
        // a, b, b, c, the inner b fails because its parent is a b, and the outer b succeeds.
        for (const NodeId other : related(document, element, complex.combinators[index], false)) {
            if (matches_from(document, other, complex, index - 1))
                return true;
        }
        return false;
    }

    // The mirror of matches_from() for :has(): it walks to the right from the first compound, so
    // each element it uses is reached from the anchor.
    bool relative_from(const Document& document, NodeId element, const Complex& complex, size_t index) const {
        if (!compound_matches(document, element, complex.compounds[index]))
            return false;
        if (index + 1 == complex.compounds.size())
            return true;
        // combinators[index + 1] joins this compound to the next; combinators[0] was already used
        // by compound_matches() to find the start.
        for (const NodeId other : related(document, element, complex.combinators[index + 1], true)) {
            if (relative_from(document, other, complex, index + 1))
                return true;
        }
        return false;
    }

    // Shared by tree(), complex() and the helpers they call, so adding or moving a single draw
    // changes everything generated after it.
    std::mt19937 random_;
};

TEST(Selector, AgreesWithTheDefinitionsOnRandomInput) {
    ReferenceCheck check(20260101);
    for (int round = 0; round < 1000; ++round) {
        const Document document = check.tree();
        const ReferenceCheck::Complex complex = check.complex(0);
        const std::string text = ReferenceCheck::text(complex, false);
        const auto selector = Selector::parse(text);
        ASSERT_TRUE(selector) << text << ": " << selector.error().message;
        std::vector<NodeId> expected;
        // Walks in document order, so the comparison of the vectors checks order and duplicates as
        // well as membership.
        for (const NodeId element : document.descendant_elements(DOCUMENT_NODE)) {
            if (check.matches(document, element, complex))
                expected.push_back(element);
        }
        EXPECT_EQ(selector->all(document), expected) << text;
    }
}

// Saved pages of real sites, where each selector must find what a plain walk of the tree finds.
TEST(Selector, FindsOnRealPagesWhatAWalkFinds) {
    SHARED_DATA_OR_SKIP(folder, "pages");
    using Predicate = bool (*)(const Document&, NodeId);
    // The lambdas capture nothing, which lets them convert to plain function pointers. Each states
    // its selector as a direct walk of the tree, without using the selector code.
    const std::pair<std::string_view, Predicate> cases[] = {
        {"*", [](const Document&, NodeId) { return true; }},
        {"a[href]",
         [](const Document& d, NodeId e) { return d.is_html(e, Name::A) && d.has_attribute(e, Name::Href); }},
        {"div p",
         [](const Document& d, NodeId e) {
             return d.is_html(e, Name::P) &&
                    std::ranges::any_of(d.ancestors(e), [&](NodeId a) { return d.is_html(a, Name::Div); });
         }},
        {"ul > li:nth-child(odd)",
         [](const Document& d, NodeId e) {
             // Counts from one like :nth-child, adding one for each element before this one, so an
             // odd result stands for (odd).
             size_t index = 1;
             for (NodeId before = d.previous_element_sibling(e); before != NO_NODE;
                  before = d.previous_element_sibling(before))
                 ++index;
             return d.is_html(e, Name::Li) && d.is_html(d.parent(e), Name::Ul) && index % 2 == 1;
         }},
        {":has(> img)",
         [](const Document& d, NodeId e) {
             return std::ranges::any_of(d.child_elements(e), [&](NodeId c) { return d.is_html(c, Name::Img); });
         }},
        {"h2 + p, h1 ~ *",
         [](const Document& d, NodeId e) {
             for (NodeId before = d.previous_element_sibling(e); before != NO_NODE;
                  before = d.previous_element_sibling(before)) {
                 // The second half of the list, h1 ~ *, accepts any element with an h1 somewhere
                 // before it, so it is settled first; h2 + p then looks at the nearest sibling
                 // alone.
                 if (d.is_html(before, Name::H1))
                     return true;
             }
             const NodeId before = d.previous_element_sibling(e);
             return d.is_html(e, Name::P) && before != NO_NODE && d.is_html(before, Name::H2);
         }},
        {"[class] :not([class])",
         [](const Document& d, NodeId e) {
             return !d.has_attribute(e, Name::Class) &&
                    std::ranges::any_of(d.ancestors(e), [&](NodeId a) { return d.has_attribute(a, Name::Class); });
         }},
    };
    size_t pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".html")
            continue;
        ++pages;
        const Document document = parse_document(test::contents_of(entry.path()));
        for (const auto& [text, wanted] : cases) {
            std::vector<NodeId> expected;
            for (const NodeId element : document.descendant_elements(DOCUMENT_NODE)) {
                if (wanted(document, element))
                    expected.push_back(element);
            }
            const Selector selector = Selector::literal(text);
            const std::vector<NodeId> found = selector.all(document);
            EXPECT_EQ(found, expected) << entry.path().filename() << ": " << text;
            EXPECT_EQ(selector.first(document), expected.empty() ? NO_NODE : expected.front());
            // back() needs a list that is not empty. The last match is used because first() has
            // already covered the front.
            if (!expected.empty()) {
                EXPECT_TRUE(selector.matches(document, expected.back())) << text;
                EXPECT_EQ(selector.closest(document, expected.back()), expected.back()) << text;
            }
        }
    }
    // Without this, a folder with no pages in it would pass without comparing anything.
    EXPECT_GT(pages, 10u);
}

} // namespace
} // namespace mavo::html
