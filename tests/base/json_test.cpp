/*
 * Pins down the JSON reader and its writers, mostly by tables of a text and the exact output or
 * error message it must give. The reader is tried in its plain form, with written order kept, with
 * repeated keys refused, under depth and memory limits, and on a prefix of a longer text. The
 * compact, pretty and canonical writers are compared as whole strings, and the forms that stream
 * to a sink or a hasher are held to the same bytes as those strings.
 */
#include "base/blake3.h"
#include "support/json.h"
#include "support/paths.h"
#include "support/text.h"

#include <gtest/gtest.h>

namespace mavo::test {
namespace {

using Rows = std::initializer_list<std::pair<std::string_view, std::string_view>>;

TEST(Json, WritesBackWhatItRead) {
    // Integers keep their exact value up to 64 bits: 18446744073709551615 survives, and one more
    // turns into a floating-point number. `-0` becomes -0.0 so that its sign is kept. A number too
    // small to hold, 1e-999, becomes 0.0, while one too large is an error. Object keys come out
    // sorted.
    for (const auto& [text, written] : Rows{
             {"[1, 1.0, -1, -0, 1e2, 0.1]", "[1,1.0,-1,-0.0,100.0,0.1]"},
             {"[18446744073709551615,-9223372036854775808]", "[18446744073709551615,-9223372036854775808]"},
             {"18446744073709551616", "1.8446744073709552e19"},
             {"[1e15,1e16,1e-5,1e-6,1e-999,5e-324]", "[1000000000000000.0,1e16,0.00001,1e-6,0.0,5e-324]"},
             {R"("\u0000\u001f\u007f\/\ud83d\ude00\n")", "\"\\u0000\\u001f\x7F/😀\\n\""},
             {R"({"b":1,"a":{},"b":[]})", R"({"a":{},"b":[]})"},
         })
        EXPECT_EQ(to_compact_json(json(text)), written) << text;
}

TEST(Json, PrettyOutputKeepsEmptyContainersOnOneLine) {
    EXPECT_EQ(to_pretty_json(json(R"({"a":[1,{}],"b":[]})")), "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}");
}

TEST(Json, AWrittenDocumentReachesItsSinkWholeAndInPiecesOfBoundedSize) {
    Json value = json(R"({"a":[1,{}],"b":[],"c":"\u0001"})");
    value["long"] = std::vector<std::string>(100, std::string(5000, 'x'));
    // Longer than a piece, with escapes on the way.
    value["longer"] = std::string(100'000, 'x') + "\"\n" + std::string(100'000, 'y');
    using Write = void (*)(const Json&, const JsonSink&);
    // Each streaming writer is paired with the string its one-shot counterpart gives for the same
    // value.
    const std::pair<Write, std::string> styles[] = {{write_pretty_json, to_pretty_json(value)},
                                                    {write_compact_json, to_compact_json(value)}};
    for (const auto& [write, whole] : styles) {
        std::vector<std::string> pieces;
        // The pieces are copied because the sink gets only a view, and they are looked at after
        // the writer has returned.
        write(value, [&](std::string_view piece) { pieces.emplace_back(piece); });
        // The text is some 700 KB, so pieces of about 64 KiB must number well over four. A writer
        // that handed over everything at once would fail here.
        EXPECT_GT(pieces.size(), 4u);
        std::string joined;
        for (const std::string& piece : pieces) {
            // A piece ends at the first value or character past 64 KiB.
            EXPECT_LE(piece.size(), 64u * 1024 + 16);
            joined += piece;
        }
        EXPECT_EQ(joined, whole);
    }
}

TEST(Json, SaysWhatIsWrongAndWhere) {
    // Columns count from 1 and name the last byte looked at: `nope` fails at column 2, where
    // `null` would go on with a `u`. Empty text has no such byte and gives column 0.
    for (const auto& [text, message] : Rows{
             {"", "EOF while parsing a value at line 1 column 0"},
             {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
             {"[1,\n]", "trailing comma at line 2 column 1"},
             {"{} x", "trailing characters at line 1 column 4"},
             {"{a:1}", "key must be a string at line 1 column 2"},
             {"nope", "expected ident at line 1 column 2"},
             {"01", "invalid number at line 1 column 2"},
             {"1e999", "number out of range at line 1 column 5"},
             {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
             {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
         }) {
        const auto value = parse_json(text);
        ASSERT_FALSE(value) << text;
        EXPECT_EQ(value.error().message, message);
    }
}

TEST(Json, StopsAtTheDepthLimit) {
    // Builds `depth` arrays inside one another, so nested(2) is `[[]]`. By default 127 levels pass
    // and 128 do not.
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse_json(nested(127)));
    EXPECT_FALSE(parse_json(nested(128)));
    EXPECT_TRUE(parse_json(nested(511), 512));
    // A million levels must be refused on the way down; a reader that recursed through them all
    // first could run out of stack.
    EXPECT_FALSE(parse_json(nested(1'000'000), 512));
}

TEST(Json, CanKeepWrittenOrderAndRepeatedKeys) {
    const std::string_view text = R"({"z":1,"a":{"y":2,"x":3},"z":4,"e":5,"d":6})";
    // The text is already compact, with `z` given twice and the keys unsorted, so any sorting or
    // merging would make the two differ.
    EXPECT_EQ(to_compact_json(parse_json_as_written(text).value()), text);
}

TEST(Json, CanRefuseAKeyGivenTwiceAtAnyDepth) {
    for (const auto& [text, message] : Rows{
             {R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 11"},
             {R"({"a":[{"b":{"c":1,"d":2,"c":3}}]})", "duplicate field `c` at line 1 column 28"},
             {"{\"\\u0061\":1,\n\"a\":2}", "duplicate field `a` at line 2 column 4"},
         }) {
        const auto value = parse_json_with_unique_keys(text);
        ASSERT_FALSE(value) << text;
        EXPECT_EQ(value.error().message, message);
        // The plain reader takes the same text, which shows that the repeated key alone caused the
        // refusal.
        EXPECT_TRUE(parse_json(text)) << text;
    }
    // A key counts as repeated only within one object: `a` may stand again inside its own value
    // and in sibling objects.
    EXPECT_EQ(parse_json_with_unique_keys(R"({"a":{"a":1},"b":[{"a":2},{"a":3}]})").value(),
              parse_json(R"({"a":{"a":1},"b":[{"a":2},{"a":3}]})").value());
}

TEST(Json, CanRefuseADocumentWhoseValuesWouldHoldTooMuch) {
    const std::string padding(400, 'x');
    // The limit is on the memory the values would take, not on the length of the text: 13 bytes of
    // empty arrays exceed 200. Reading stops part way, as the nested object shows, refused at
    // column 15 before its array is read.
    const struct {
        std::string text;
        size_t limit;
        /// Empty for a document that is read.
        std::string refusal;
    } cases[] = {
        {"[[],[],[],[]]", 200, "too large: its values would take more than 200 bytes at line 1 column 4"},
        {"[[],[],[],[]]", 450, ""},
        {'"' + padding + '"', 500, "too large: its values would take more than 500 bytes at line 1 column 402"},
        {'"' + padding + '"', 600, ""},
        // A string with escapes is counted at the length of its text, which it is given room for at once.
        {'"' + repeated("\\n", 200) + '"', 500,
         "too large: its values would take more than 500 bytes at line 1 column 402"},
        {'"' + repeated("\\n", 200) + '"', 600, ""},
        {R"({"a":{"b":{"c":[1,2,3]}},"d":"e"})", 500,
         "too large: its values would take more than 500 bytes at line 1 column 15"},
        // A text long enough to be weighed first is still read with its keys checked.
        {R"({"a":")" + padding + R"(","a":1})", 4000, "duplicate field `a` at line 1 column 412"},
    };
    for (const auto& [text, limit, refusal] : cases) {
        const auto value = parse_json_with_unique_keys(text, DEFAULT_JSON_DEPTH_LIMIT, limit);
        // A document that was read yields an empty string here, so one comparison covers both
        // kinds of row.
        EXPECT_EQ(value ? std::string() : value.error().message, refusal) << text << " under " << limit;
        if (refusal.empty()) {
            EXPECT_EQ(value.value(), parse_json(text).value()) << text;
        }
    }
}

TEST(Json, CountsEveryKindOfValueAtWhatItWasMeasuredToHold) {
    // Bytes for each such value in an array, as the allocator that the executable links gave them, read and then freed,
    // in some 17 MB of text: the array's growth and the list that freeing gathers values in included. None is counted
    // at less.
    const std::pair<std::string, size_t> cases[] = {
        {"0", 62},
        {"1.5", 62},
        {R"("")", 90},
        {'"' + std::string(15, 'a') + '"', 84},
        {'"' + std::string(16, 'a') + '"', 106},
        {'"' + std::string(40, 'a') + '"', 138},
        {'"' + repeated("\\n", 9) + '"', 120},
        {"[]", 90},
        {"[0]", 118},
        {"[0,0,0]", 170},
        {"{}", 102},
        {R"({"a":0})", 204},
        {"[[[[[[[[[[]]]]]]]]]]", 518},
    };
    for (const auto& [value, cost] : cases) {
        // A power of two of them, which is when the array's growth is counted at the least, whatever their number.
        std::string items = "," + value;
        // For the value `0` the two bytes `,0` double up to 1 MiB, which makes 524288 values.
        while (items.size() < (1 << 20))
            items += items;
        const size_t count = items.size() / (value.size() + 1);
        const std::string text = "[" + items.substr(1) + "]";
        // The limit is just what the values were measured to hold, 524288 * 62 bytes for `0`. A
        // refusal proves that the reader counts more than that; reading it all would mean it
        // counts too little.
        const auto parsed = parse_json_with_unique_keys(text, DEFAULT_JSON_DEPTH_LIMIT, count * cost);
        ASSERT_FALSE(parsed) << value << " counted at less than " << cost;
        EXPECT_TRUE(parsed.error().message.starts_with("too large: ")) << value;
    }
}

TEST(Json, APrefixEndsWithItsValueOrItsFirstMistake) {
    // The brace inside the string does not end the value, which is 9 bytes long; the text after it
    // is no error.
    const JsonPrefix whole = parse_json_prefix(R"({"a":"}"}; rest)");
    EXPECT_EQ(whole.value, json(R"({"a":"}"})"));
    EXPECT_EQ(whole.size, 9);
    const JsonPrefix broken = parse_json_prefix("{a={a={a={");
    EXPECT_FALSE(broken.value);
    // The bare `a` in the second byte is the mistake, and the size takes it in.
    EXPECT_EQ(broken.size, 2);
}

TEST(CanonicalJson, MatchesThePublishedVectors) {
    SHARED_DATA_OR_SKIP(vectors, "jcs");
    for (const char* name : {"arrays", "french", "structures", "unicode", "values", "weird"}) {
        const std::string file = std::string(name) + ".json";
        // The comparison is byte for byte, so key order, number format and escapes must all agree
        // with the vector.
        EXPECT_EQ(to_canonical_json(json(contents_of(vectors / "input" / file))),
                  contents_of(vectors / "output" / file));
    }
}

TEST(CanonicalJson, WritesNumbersAsEcmaScriptDoes) {
    // Exponents begin at 1e21 and below 1e-6, and -0.0 loses its sign. The last number is 2^53 +
    // 1, which a double cannot hold, so it comes out as 2^53.
    EXPECT_EQ(to_canonical_json(json("[1.0,-0.0,1e20,1e21,1e-6,1e-7,9007199254740993]")),
              "[1,0,100000000000000000000,1e+21,0.000001,1e-7,9007199254740992]");
}

TEST(CanonicalJson, SkipsOnlyTopLevelKeysAndHashesTheSameBytes) {
    Json value = json(R"({"sig":1,"a":{"sig":2}})");
    EXPECT_EQ(to_canonical_json(value, {"sig"}), R"({"a":{"sig":2}})");

    value["long"] = std::vector<std::string>(100, std::string(5000, 'x'));
    // Longer than the pieces the hasher is given, with escapes on the way.
    value["longer"] = std::string(100'000, 'x') + "\"\n" + std::string(100'000, 'y');
    Blake3 hasher;
    // The hasher takes the text in pieces, and must end with the hash of the whole string, the key
    // left out in both.
    hash_canonical_json(hasher, value, {"sig"});
    EXPECT_EQ(hasher.hex(), blake3_hex(to_canonical_json(value, {"sig"})));
}

} // namespace
} // namespace mavo::test
