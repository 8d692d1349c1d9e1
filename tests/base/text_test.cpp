/*
 * Fixed tables of inputs and expected outputs drive the text, Base64 and number helpers, one test
 * to a rule. Results are compared whole, error messages included, so rewording an error breaks a
 * row here. The number tests turn a value or an error into one string first, which lets both stand
 * in the same table.
 */
#include "base/base64.h"
#include "base/number.h"
#include "base/text.h"

#include <gmock/gmock.h>

namespace mavo::test {
namespace {

using Rows = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// A cut-off sequence such as F0 9F 98 counts as one subpart and yields one U+FFFD. In ED A0 80 the
// second byte can't follow ED, so each byte is replaced alone and three come out.
TEST(Text, EachMaximalIllFormedSubpartBecomesOneReplacement) {
    for (const auto& [bytes, text] : Rows{
             {"plain ASCII, then é😀", "plain ASCII, then é😀"},
             {"a\xF0\x9F\x98z", "a\uFFFDz"},
             {"\xC0\xAF", "\uFFFD\uFFFD"},
             {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
             {"\xF4\x90\x80", "\uFFFD\uFFFD\uFFFD"},
             {"12345678\xE2\x82", "12345678\uFFFD"},
         }) {
        EXPECT_EQ(decode_utf8_lossy(bytes), text);
        // Validity needs no column of its own: bytes are valid exactly when decoding leaves them
        // unchanged.
        EXPECT_EQ(is_valid_utf8(bytes), bytes == text) << text;
    }
}

TEST(Text, QuotedTextKeepsToItsLineAndSendsTheTerminalNothing) {
    // The NUL row gives its length, as a view made from the bare literal would end at the NUL. A
    // backslash stays single, so escaping can't be undone: a newline and a typed `\n` come out
    // alike.
    for (const auto& [text, escaped] : Rows{
             {"plain, é and 😀 stay", "plain, é and 😀 stay"},
             {"a\nb\x1b[31mRED", R"(a\nb\u001b[31mRED)"},
             {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
             {std::string_view("\0\x7f", 2), R"(\u0000\u007f)"},
             {"C1: \u0085 and \u009b[2J, not \u00a0", "C1: \\u0085 and \\u009b[2J, not \u00a0"},
             {R"(a \ stays)", R"(a \ stays)"},
         })
        EXPECT_EQ(escape_control_characters(text), escaped) << escaped;
}

TEST(Text, WhiteSpaceIsUnicodes) {
    // U+200B is not white space in Unicode, so it stops the trimming and stays.
    EXPECT_EQ(trim("\u00A0\u3000\v a\u200B \u2028\u0085"), "a\u200B");
    EXPECT_EQ(trim(" \u2003 "), "");
    EXPECT_THAT(split_whitespace(" a\u00A0é\n\nb"), testing::ElementsAre("a", "é", "b"));
    EXPECT_THAT(split_ascii_whitespace(" a\u00A0é\n\nb"), testing::ElementsAre("a\u00A0é", "b"));
}

TEST(Text, LowerCasingIsFull) {
    // İ grows to two code points. Σ becomes ς only at the end of a word: a lone Σ has no letter
    // before it, and the apostrophe in ΑΣ'Α does not end the word.
    for (const auto& [text, lower] :
         Rows{{"ÀB", "àb"}, {"İ", "i\u0307"}, {"ΟΔΟΣ. ΣΑ Σ", "οδος. σα σ"}, {"ΑΣ'Α", "ασ'α"}})
        EXPECT_EQ(lowercase(text), lower);
}

TEST(Text, CutsNeverSplitACharacter) {
    // The emoji takes bytes 1 to 4, so a limit of 4 would split it and the cut falls back to 1.
    EXPECT_EQ(truncate_utf8("a😀", 4), "a");
    EXPECT_EQ(truncate_utf8("a😀", 9), "a😀");
    EXPECT_EQ(first_code_points("é😀b", 2), "é😀");
}

TEST(Base64, RoundTripsEveryLength) {
    for (const auto& [bytes, text] : Rows{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"\xFF\xFE\xFD!", "//79IQ=="}}) {
        EXPECT_EQ(encode_base64(bytes), text);
        EXPECT_EQ(decode_base64(text).value(), bytes);
    }
}

TEST(Base64, TheStrictFormSaysWhatIsWrong) {
    // Symbols are reported as decimal byte values, 61 being `=`. `Zh==` fails because `h` is 33,
    // whose low four bits belong to no byte and must be zero.
    for (const auto& [text, message] : Rows{
             {"Zm*v", "Invalid symbol 42, offset 2."},
             {"Zg==Zg==", "Invalid symbol 61, offset 2."},
             {"====", "Invalid symbol 61, offset 0."},
             {"Zm9vZ", "Invalid input length: 5"},
             {"Zg=", "Invalid padding"},
             {"Zh==", "Invalid last symbol 104, offset 1."},
         }) {
        const auto bytes = decode_base64(text);
        ASSERT_FALSE(bytes) << text;
        EXPECT_EQ(bytes.error().message, message);
    }
}

TEST(Base64, TheLenientFormRefusesOnlyForeignCharacters) {
    // White space is skipped, padding may be missing, and what follows a `=` is ignored.
    EXPECT_EQ(decode_base64_lenient("Zm 9v\nYg"), "foob");
    EXPECT_EQ(decode_base64_lenient("Zh=!!"), "f");
    EXPECT_EQ(decode_base64_lenient("Zm-v"), std::nullopt);
}

template <class T>
std::string shown(const Result<T>& result) {
    return result ? std::to_string(*result) : result.error().message;
}

TEST(Number, ReadsDurations) {
    // No unit means milliseconds, 2.5 rounds up to 3, and a finite value too large for 64 bits
    // stops at the maximum. An exponent is not read as part of the number, so `e3` becomes the
    // unit.
    for (const auto& [text, outcome] : Rows{
             {"500", "500"},
             {"2.5ms", "3"},
             {".4s", "400"},
             {" 2 MIN ", "120000"},
             {"99999999999999999999m", "18446744073709551615"},
             {" ", "expected a duration like `500ms` / `5s` / `1m`"},
             {"-5s", "expected a number before the unit in `-5s`"},
             {"1.2.3", "invalid number `1.2.3`: invalid float literal"},
             {"1e3", "unknown duration unit `e3` (use ms / s / m)"},
         })
        EXPECT_EQ(shown(parse_duration(text)), outcome) << text;

    // A number too long for a double names the number, not the unit after it.
    const std::string endless(400, '9');
    EXPECT_EQ(shown(parse_duration(endless + "s")),
              "duration must be a non-negative finite number, got `" + endless + "`");
}

TEST(Number, ReadsUnsignedIntegers) {
    for (const auto& [text, outcome] : Rows{
             {"+7", "7"},
             {"18446744073709551615", "18446744073709551615"},
             {"18446744073709551616", "number too large to fit in target type"},
             {"", "cannot parse integer from empty string"},
             {"+", "invalid digit found in string"},
             {"-1", "invalid digit found in string"},
         })
        EXPECT_EQ(shown(parse_u64(text)), outcome) << text;
}

} // namespace
} // namespace mavo::test
