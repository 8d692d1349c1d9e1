/*
 * Feeds small HTML strings to extract_inline_data and extract_data_attrs and compares the JSON
 * that comes back. The first reads script elements: JSON blocks keyed by id, payload pushed in
 * pieces, and values assigned in code. The second groups data- attributes by name. Both keep to a
 * size cap and can report through a flag that something was left out. Several cases put two values
 * under one key to show which one stays.
 */
#include "html/parser.h"
#include "page/inline_data.h"
#include "page/page_json.h"
#include "page/script_scanner.h"
#include "support/json.h"
#include "support/text.h"

#include <gtest/gtest.h>

namespace mavo::page {
namespace {

Json inline_data_of(std::string_view html) {
    return extract_inline_data(html::parse_document(html));
}

// The counter moves on only for an unnamed block that parses: "not json" takes no number, so [2],
// whose id is blank, becomes unnamed-1. The second "named" is dropped, the type with a charset
// parameter is not read, and a leading byte order mark is skipped.
TEST(InlineData, ReadsJsonBlocksByIdInOrder) {
    EXPECT_EQ(inline_data_of(R"(<script type=application/json>{"a": 1}</script>
        <script type=application/json>not json</script>
        <script type=application/json id=' '>[2]</script>
        <script type=application/json id=named>3</script>
        <script type=application/json id=named>4</script>
        <script type="application/json; charset=utf-8">5</script>
        <script type=application/json>)"
                             "\xEF\xBB\xBF"
                             R"( {"bom": true}</script>)"),
              test::json(R"({"unnamed-0": {"a": 1}, "unnamed-1": [2], "named": 3, "unnamed-2": {"bom": true}})"));
}

TEST(InlineData, JoinsPushedPayloadChunksIntoFrames) {
    // Chunks are joined before they are split into lines, so a frame may span scripts: 0:["a", and
    // 1] make one. Text that is not JSON stays a string, an empty line makes no frame, and a line
    // without a colon gets an empty id. \x is no JSON escape, so that push is dropped.
    const Json data = inline_data_of(R"(<script>self.__next_f.push([1, "0:[\"a\","])</script>
        <script type=module>self.__next_f.push( [ 1 , "1]\r\n2:plain\n\n:{\"x\":1}\n3" ] )</script>
        <script>self.__next_f.push([1,"bad \x escape"])</script>
        <script type=text/babel>self.__next_f.push([1, "4:ignored\n"])</script>)");
    EXPECT_EQ(data, test::json(R"({"__next_f": [{"id": "0", "value": ["a", 1]}, {"id": "2", "value": "plain"},
        {"id": "", "value": {"x": 1}}, {"id": "", "value": 3}]})"));
    // A block with this id takes the key first, and the frames are left out rather than merged
    // into it.
    EXPECT_EQ(inline_data_of(R"(<script type=application/json id=__next_f>1</script>
        <script>self.__next_f.push([1, "0:2"])</script>)"),
              test::json(R"({"__next_f": 1})"));
}

TEST(InlineData, ReadsAssignedJson) {
    // A leading window is dropped from the path, but self is kept. Paths are compared once joined,
    // so x["a.b"] and x.a.b collide and the first stays. In literals, bare names, trailing commas,
    // empty objects and unclosed ones give nothing. The last row shows that JSON.parse calls go
    // before literals within one script, whatever their order.
    const struct {
        const char* script;
        const char* data;
    } cases[] = {
        {R"(window.appState = JSON.parse("{\"a\":1}");)", R"({"appState": {"a": 1}})"},
        {R"(self["a"].b = JSON . parse ( "[]" ); x = JSON.parse('{"b":1}');)", R"({"self.a.b": []})"},
        {R"(x["a.b"] = JSON.parse("1"); x.a.b = JSON.parse("2");)", R"({"x.a.b": 1})"},
        {R"(window.__DATA__ = { // note
              "a": /* block */ 1, "s": "x // not a comment", "b": "}" };)",
         R"({"__DATA__": {"a": 1, "s": "x // not a comment", "b": "}"}})"},
        {R"(a = {"q": "it\'s", "h": "\x41", "z": "\0"};)", R"({"a": {"q": "it's", "h": "A", "z": "\u0000"}})"},
        {R"(a = {b: 1}; c = {"d": 1,}; e = {}; f = {"never": 1)", "{}"},
        {R"(a = {"first": 1}; a = {"second": 2}; a = JSON.parse("3");)", R"({"a": 3})"},
    };
    for (const auto& [script, data] : cases)
        EXPECT_EQ(inline_data_of(fmt::format("<script>{}</script>", script)), test::json(data)) << script;
}

TEST(InlineData, KeepsTheFirstValueOfAPathAcrossScripts) {
    // Between scripts document order decides, so the earlier literal beats a later JSON.parse.
    EXPECT_EQ(inline_data_of(R"(<script>a = {"literal": 1}</script><script>a = JSON.parse("2")</script>)"),
              test::json(R"({"a": {"literal": 1}})"));
    EXPECT_EQ(inline_data_of("<script type=application/ld+json>{\"a\": 1}</script>"
                             "<script type=text/template>b = {\"c\": 1}</script>"),
              test::json("{}"));
}

TEST(DataAttrs, KeepsNonEmptyJsonCollectionsByName) {
    // Empty collections, scalars, single-quoted keys and nesting 128 deep are left out. White
    // space around a value is allowed, and a bare data- counts as a name.
    const DataAttrs groups = extract_data_attrs(html::parse_document(R"(
        <div data-config='{"a":1}'></div><span data-config=' [1,2]
        '></span><p data-x='{}' data-y='[]' data-z="{'a':1}" data-n='3' data-s='"s"' data-='{"e":1}'
        data-deep=')" + std::string(128, '[') + std::string(128, ']') +
                                                                     "'></p>"));
    EXPECT_EQ(serialize_data_attrs(groups), test::json(R"({"data-": [{"tag": "p", "value": {"e": 1}}],
        "data-config": [{"tag": "div", "value": {"a": 1}}, {"tag": "span", "value": [1, 2]}]})"));
    EXPECT_TRUE(extract_data_attrs(html::parse_document("<p data-a=1>")).empty());
}

TEST(InlineData, ParsesNoMoreThanItsCapAndSaysSo) {
    // Each value takes its reckoning from one budget, in the order of precedence; what does not fit is left out.
    constexpr size_t VALUE = SourceBudget::VALUE_BYTES;
    // With its quotes the text is INLINE_DATA_CAP / 2 - VALUE bytes, so text plus one VALUE comes
    // to half the cap and two such strings just fill it.
    const std::string half = '"' + std::string(INLINE_DATA_CAP / 2 - 2 - VALUE, 'a') + '"';
    const std::string quoted = "\\\"" + half.substr(1, half.size() - 2) + "\\\"";
    // In the second row the object around the string costs more than is left, so b goes. In the
    // third and fourth a is too large by itself, yet b is kept: a refused value does not use up
    // the budget.
    const struct {
        std::string html;
        std::vector<std::string> keys;
        bool cut;
    } cases[] = {
        {"<script type=application/json id=a>" + half + "</script><script>b = JSON.parse(\"" + quoted + "\")</script>",
         {"a", "b"},
         false},
        {"<script type=application/json id=a>" + half + "</script><script>b = {\"c\": " + half + "}</script>",
         {"a"},
         true},
        {"<script type=application/json id=a>[" + half + "," + half + "]</script><script>b = {\"c\": 1}</script>",
         {"b"},
         true},
        // Far less text than the cap, but values that take some twenty times their text once parsed.
        {"<script type=application/json id=a>[" + test::repeated("[],", INLINE_DATA_CAP / 100) + "[]]</script>" +
             "<script type=application/json id=b>[" + test::repeated("[],", INLINE_DATA_CAP / 300) + "[]]</script>",
         {"b"},
         true},
    };
    for (const auto& [html, keys, cut] : cases) {
        bool was_cut = false;
        const Json data = extract_inline_data(html::parse_document(html), &was_cut);
        std::vector<std::string> found;
        for (const auto& [key, value] : data.items())
            found.push_back(key);
        EXPECT_EQ(found, keys) << keys.size();
        EXPECT_EQ(was_cut, cut) << keys.size();
    }

    bool cut = false;
    // The array and its string are two values, so 2 * VALUE comes off. Each attribute then takes
    // half the cap and the third finds no room.
    const std::string array = "[\"" + std::string(INLINE_DATA_CAP / 2 - 4 - 2 * VALUE, 'a') + "\"]";
    const std::string attribute = "<p data-a='" + array + "' data-b='" + array + "' data-c='" + array + "'>";
    EXPECT_EQ(extract_data_attrs(html::parse_document(attribute), &cut).size(), 2U);
    EXPECT_TRUE(cut);
}

} // namespace
} // namespace mavo::page
