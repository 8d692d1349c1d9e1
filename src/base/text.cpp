/*
 * Decodes, checks, measures, cuts and rewrites UTF-8 text. Decoding rests on take_strictly, which
 * shortens the caller's view by one character or one ill-formed sequence; take_code_point wraps it
 * and puts a replacement character for the latter. Trimming, lowercasing and splitting at Unicode
 * whitespace are loops over such a shrinking view. The functions that return views point into the
 * caller's text, which must outlive them.
 */
#include "base/text.h"

#include "base/ascii.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace mavo {

namespace {

// Lies above U+10FFFF, so no decoded character can equal it.
constexpr char32_t ILL_FORMED = 0xFFFFFFFF;

bool is_continuation(char byte) {
    return (static_cast<uint8_t>(byte) & 0xC0) == 0x80;
}

// Needs non-empty text, and removes at least one byte, so loops over it end. On failure the
// offending byte stays in the text, as it may start the next character: E2 82 41 loses E2 82 as
// one ill-formed sequence, and 41 is then read as "A".
char32_t take_strictly(std::string_view& text) {
    const auto lead = static_cast<uint8_t>(text.front());
    text.remove_prefix(1);
    if (lead < 0x80)
        return lead;
    if (lead < 0xC2 || lead > 0xF4)
        return ILL_FORMED;

    // The range of the second byte is what rules out overlong forms, surrogates and values above U+10FFFF.
    uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    int missing = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // The mask keeps the lead byte's payload: five, four or three bits for one, two or three
    // missing bytes. E2 82 AC gives 2, then 0x82, then 0x20AC.
    char32_t code_point = lead & (0x3F >> missing);
    for (; missing > 0; --missing, low = 0x80, high = 0xBF) {
        // Zero is below any permitted range, so text that ends too early fails the same check.
        const uint8_t byte = text.empty() ? 0 : text.front();
        if (byte < low || byte > high)
            return ILL_FORMED;
        code_point = code_point << 6 | (byte & 0x3F);
        text.remove_prefix(1);
    }
    return code_point;
}

/// Removes the last character from well-formed text and returns it.
char32_t take_last_code_point(std::string_view& text) {
    size_t start = text.size() - 1;
    // Steps back over three continuation bytes at most, as a character has no more. The text must
    // not be empty, or the start would wrap around.
    while (start > 0 && text.size() - start < 4 && is_continuation(text[start]))
        --start;
    std::string_view last = text.substr(start);
    text = text.substr(0, start);
    return take_code_point(last);
}

// Finds the offset of the first ill-formed sequence, or the full size. Eight bytes without a high
// bit are ASCII and are skipped together; the test is the same in either byte order. Otherwise one
// character is taken and the word test is tried again.
size_t valid_prefix_size(std::string_view bytes) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
        if (uint64_t word = 0; rest.size() >= sizeof word) {
            std::memcpy(&word, rest.data(), sizeof word);
            if ((word & 0x8080808080808080) == 0) {
                rest.remove_prefix(sizeof word);
                continue;
            }
        }
        // Two-byte sequences, the most common outside ASCII, need no more than their two ranges.
        if (const auto lead = static_cast<uint8_t>(rest.front());
            lead >= 0xC2 && lead <= 0xDF && rest.size() >= 2 && is_continuation(rest[1])) {
            rest.remove_prefix(2);
            continue;
        }
        // Taken before decoding, which moves the view past the start of a bad sequence.
        const size_t offset = bytes.size() - rest.size();
        if (take_strictly(rest) == ILL_FORMED)
            return offset;
    }
    return bytes.size();
}

// Serves the final sigma rule in lowercase: such characters, an apostrophe or a combining accent
// for instance, neither end a word nor count as its letters.
bool is_case_ignorable(char32_t c) {
    switch (utf8proc_category(static_cast<int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK: return true;
    default: return std::u32string_view(U"'.:\u00B7\u0387\u055F\u05F4\u2018\u2019\u2024\u2027").contains(c);
    }
}

/// Whether the first character that `take` yields and that is not case-ignorable is a cased letter.
bool reaches_cased_letter(std::string_view text, char32_t (*take)(std::string_view&)) {
    while (!text.empty()) {
        const char32_t c = take(text);
        if (is_case_ignorable(c))
            continue;
        const auto category = utf8proc_category(static_cast<int32_t>(c));
        return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL || category == UTF8PROC_CATEGORY_LT;
    }
    return false;
}

// Collects what lies between separators. Neighbouring separators leave a run of no length, which
// is dropped, so " a  b" gives "a" and "b".
template <class IsSeparator>
std::vector<std::string_view> split_runs(std::string_view text, IsSeparator is_separator) {
    std::vector<std::string_view> runs;
    const char* start = text.data();
    while (!text.empty()) {
        const char* here = text.data();
        if (!is_separator(take_code_point(text)))
            continue;
        if (here != start)
            runs.emplace_back(start, here);
        start = text.data();
    }
    if (text.data() != start)
        runs.emplace_back(start, text.data());
    return runs;
}

} // namespace

char32_t take_code_point(std::string_view& text) {
    const char32_t code_point = take_strictly(text);
    return code_point == ILL_FORMED ? REPLACEMENT_CHARACTER : code_point;
}

void append_utf8(std::string& out, char32_t code_point) {
    uint8_t bytes[4];
    const auto size = utf8proc_encode_char(static_cast<int32_t>(code_point), bytes);
    out.append(reinterpret_cast<const char*>(bytes), size);
}

bool is_valid_utf8(std::string_view bytes) {
    return valid_prefix_size(bytes) == bytes.size();
}

// Copies well-formed stretches whole and puts one replacement character for each ill-formed
// sequence between them. After the valid prefix is removed, what remains is empty or starts with
// such a sequence.
std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (true) {
        const size_t valid = valid_prefix_size(bytes);
        text.append(bytes.substr(0, valid));
        bytes.remove_prefix(valid);
        if (bytes.empty())
            return text;
        append_utf8(text, take_code_point(bytes));
    }
}

// Counts the bytes that start a character, so the result is exact only for well-formed text: C3 A9
// is two bytes less one continuation.
size_t count_code_points(std::string_view text) {
    return text.size() - std::count_if(text.begin(), text.end(), is_continuation);
}

std::string_view first_code_points(std::string_view text, size_t count) {
    std::string_view rest = text;
    for (; count > 0 && !rest.empty(); --count)
        take_code_point(rest);
    return text.substr(0, text.size() - rest.size());
}

// A cut is allowed only where the next byte starts a character. Cutting 61 C3 A9 to two bytes
// would split the second character, so the size drops to one.
std::string_view truncate_utf8(std::string_view text, size_t size) {
    while (size > 0 && size < text.size() && is_continuation(text[size]))
        --size;
    return text.substr(0, size);
}

bool is_whitespace(char32_t c) {
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_printable(char32_t code_point) {
    switch (utf8proc_category(static_cast<int32_t>(code_point))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return false;
    default: return true;
    }
}

std::string_view trim_start(std::string_view text) {
    // The condition has already taken a character from the rest; the text follows only if that was
    // whitespace, so the first other character is kept.
    for (std::string_view rest = text; !rest.empty() && is_whitespace(take_code_point(rest));)
        text = rest;
    return text;
}

std::string_view trim_end(std::string_view text) {
    for (std::string_view rest = text; !rest.empty() && is_whitespace(take_last_code_point(rest));)
        text = rest;
    return text;
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

std::string lowercase(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::string_view rest = text; !rest.empty();) {
        const std::string_view before = text.substr(0, text.size() - rest.size());
        const char32_t c = take_code_point(rest);
        if (c < 0x80)
            result += to_ascii_lower(static_cast<char>(c));
        else if (c == U'İ')
            result += "i\u0307";
        else if (c == U'Σ' && reaches_cased_letter(before, take_last_code_point) &&
                 !reaches_cased_letter(rest, take_code_point))
            result += "ς";
        else
            append_utf8(result, utf8proc_tolower(static_cast<int32_t>(c)));
    }
    return result;
}

// Gives one piece more than there are separators, empty ones included; empty text gives one empty
// piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (const auto halves = split_once(text, separator)) {
        pieces.push_back(halves->first);
        text = halves->second;
    }
    pieces.push_back(text);
    return pieces;
}

std::optional<std::pair<std::string_view, std::string_view>> split_once(std::string_view text, char separator) {
    const size_t at = text.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    return std::pair(text.substr(0, at), text.substr(at + 1));
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
    return split_runs(text, is_whitespace);
}

std::vector<std::string_view> split_ascii_whitespace(std::string_view text) {
    std::vector<std::string_view> runs;
    any_ascii_token(text, [&](std::string_view run) {
        runs.push_back(run);
        return false;
    });
    return runs;
}

// Past 16 MiB, growth goes straight to the limit instead of the string's own steps: full at 16 MiB
// with a limit of 20 MiB, the text is moved once and then has room for the rest. The limit guides
// only the reservation; bytes beyond it are still appended.
void append_bounded(std::string& text, std::string_view bytes, size_t limit) {
    constexpr size_t DOUBLED_UP_TO = size_t{16} << 20;
    if (const size_t size = text.size() + bytes.size(); size > text.capacity() && size > DOUBLED_UP_TO)
        text.reserve(std::max(size, limit));
    text.append(bytes);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    // An empty pattern would be found at the start forever, so it leaves the text unchanged.
    // Replacements are not searched again: "aaa" with "aa" to "a" gives "aa".
    for (size_t at = 0; !from.empty() && (at = text.find(from)) != std::string_view::npos;) {
        result.append(text.substr(0, at)).append(to);
        text.remove_prefix(at + from.size());
    }
    return result.append(text);
}

// Other bytes pass through unchanged, backslashes included, so an escape looks the same as those
// characters in the input.
std::string escape_control_characters(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<uint8_t>(text.front());
        // The C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
        const bool is_c1 = byte == 0xC2 && text.size() > 1 && static_cast<uint8_t>(text[1]) <= 0x9F &&
                           static_cast<uint8_t>(text[1]) >= 0x80;
        if (byte >= 0x20 && byte != 0x7F && !is_c1) {
            escaped += text.front();
            text.remove_prefix(1);
            continue;
        }
        const uint8_t code = is_c1 ? static_cast<uint8_t>(text[1]) : byte;
        text.remove_prefix(is_c1 ? 2 : 1);
        if (const size_t named = std::string_view("\b\t\n\f\r").find(static_cast<char>(code));
            named != std::string_view::npos)
            escaped.append(1, '\\').append(1, "btnfr"[named]);
        else
            escaped += fmt::format("\\u{:04x}", code);
    }
    return escaped;
}

} // namespace mavo
