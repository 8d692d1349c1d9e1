#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// Character tests and case folding for protocol text. Unlike <cctype>, they ignore the locale.
namespace mavo {

constexpr bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_ascii_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool is_ascii_lower(char c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool is_ascii_alpha(char c) {
    return is_ascii_upper(c) || is_ascii_lower(c);
}
constexpr bool is_ascii_alnum(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
/// From the space to the tilde.
constexpr bool is_ascii_printable(char c) {
    return c >= ' ' && c <= '~';
}

/// Tab, line feed, form feed, carriage return and space: the white space of HTML.
constexpr bool is_ascii_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

/// Calls `visit` with each run of text between HTML white space, in order, until it returns true; says whether it
/// did. The runs are views of `text`.
template <class Visit>
constexpr bool any_ascii_token(std::string_view text, Visit visit) {
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_ascii_whitespace(text[at]))
            ++at;
        const size_t start = at;
        while (at < text.size() && !is_ascii_whitespace(text[at]))
            ++at;
        if (at > start && visit(text.substr(start, at - start)))
            return true;
    }
    return false;
}

constexpr char to_ascii_lower(char c) {
    return is_ascii_upper(c) ? static_cast<char>(c + ('a' - 'A')) : c;
}
constexpr char to_ascii_upper(char c) {
    return is_ascii_lower(c) ? static_cast<char>(c - ('a' - 'A')) : c;
}

/// The value of a hexadecimal digit, or -1.
constexpr int hex_digit_value(char c) {
    if (is_ascii_digit(c))
        return c - '0';
    const char lower = to_ascii_lower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

inline std::string ascii_lowercase(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = to_ascii_lower(c);
    return result;
}

inline std::string ascii_uppercase(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = to_ascii_upper(c);
    return result;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return to_ascii_lower(x) == to_ascii_lower(y); });
}

constexpr bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
    return equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

constexpr std::string_view trim_ascii_whitespace(std::string_view text) {
    while (!text.empty() && is_ascii_whitespace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ascii_whitespace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace mavo
