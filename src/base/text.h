#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Unicode text. Throughout mavo, text is UTF-8 in a std::string, and so are raw bytes; either may hold NUL.
namespace mavo {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

/// Removes the first character from `text`, which must not be empty, and returns it. A maximal ill-formed subpart
/// (Unicode 3.9) reads as one U+FFFD.
char32_t take_code_point(std::string_view& text);
void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view bytes);
/// Replaces each maximal ill-formed subpart with U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

size_t count_code_points(std::string_view text);
/// The first `count` characters, or all of them.
std::string_view first_code_points(std::string_view text, size_t count);
/// The longest prefix of at most `size` bytes that splits no character.
std::string_view truncate_utf8(std::string_view text, size_t size);

/// The Unicode White_Space property, which the three trims and `split_whitespace` go by.
bool is_whitespace(char32_t code_point);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

/// Whether a character shows as itself where text is quoted for a reader. Controls, format characters, the marks that
/// join the character before them, line and paragraph separators, surrogates, private-use and unassigned code points
/// do not, by their general category.
bool is_printable(char32_t code_point);

/// Full Unicode lower-casing: U+0130 grows to two characters, and a sigma that ends a word takes its final form.
std::string lowercase(std::string_view text);

/// The pieces between separators, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator);
/// What stands before and after the first separator.
std::optional<std::pair<std::string_view, std::string_view>> split_once(std::string_view text, char separator);
/// The runs between white space; none is empty.
std::vector<std::string_view> split_whitespace(std::string_view text);
std::vector<std::string_view> split_ascii_whitespace(std::string_view text);

/// Made at its size, so that a long text is not held twice over as it grows.
template <class Range>
std::string join(const Range& pieces, std::string_view separator) {
    size_t size = 0;
    for (const auto& piece : pieces)
        size += std::string_view(piece).size() + separator.size();
    std::string result;
    result.reserve(size);
    std::string_view before;
    for (const auto& piece : pieces)
        result.append(std::exchange(before, separator)).append(piece);
    return result;
}

/// Appends to a text that grows up to `limit` bytes, which the caller checks. Past 16 MiB it is given room up to the
/// limit at once: growing by doubling would hold the old buffer and one of twice its size.
void append_bounded(std::string& text, std::string_view bytes, size_t limit);

std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

/// Text from a file, a page or a peer, made fit to quote in a message for a terminal: every control character is
/// written as JSON writes it (`\n`, `\u001b`), and so are DEL and the C1 controls, so that the quote stays on its line
/// and sends the terminal nothing to obey.
std::string escape_control_characters(std::string_view text);

/// What a text holds beyond itself, as the allocator hands it out: its buffer and the NUL after it, or none where it
/// is short enough to live inside the string.
inline size_t heap_bytes(const std::string& text) {
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

constexpr bool is_one_of(std::string_view text, std::initializer_list<std::string_view> choices) {
    for (std::string_view choice : choices) {
        if (text == choice)
            return true;
    }
    return false;
}

} // namespace mavo
