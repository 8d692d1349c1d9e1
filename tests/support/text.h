#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mavo::test {

/// `text` written `count` times over, as pages made to measure are.
inline std::string repeated(std::string_view text, size_t count) {
    std::string result;
    result.reserve(text.size() * count);
    for (size_t index = 0; index < count; ++index)
        result += text;
    return result;
}

/// A name that, written raw, would set the terminal's title, go back over its line, and start a line of its own.
constexpr std::string_view CRAFTED_NAME = "a\x1b]0;T\x07\r\nFORGED\xc2\x9b";
/// How the messages and summaries show it.
constexpr std::string_view ESCAPED_CRAFTED_NAME = R"(a\u001b]0;T\u0007\r\nFORGED\u009b)";

/// Whether the text holds what a terminal obeys (a control character other than the line feed, DEL or a C1 control),
/// or a line that the crafted name began.
inline bool reaches_the_terminal_raw(std::string_view text) {
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<uint8_t>(text[at]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F ||
            (byte == 0xC2 && at + 1 < text.size() && (static_cast<uint8_t>(text[at + 1]) & 0xE0) == 0x80))
            return true;
    }
    return text.starts_with("FORGED") || text.find("\nFORGED") != std::string_view::npos;
}

} // namespace mavo::test
