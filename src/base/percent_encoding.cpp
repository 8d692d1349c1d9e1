/*
 * Converts between raw bytes, percent-encoded text and form data. The form functions build on the
 * plain ones: encoding keeps spaces through percent_encode and then turns them into plus signs,
 * and parsing splits the text before it decodes the pieces, so that an encoded "&" or "=" stays
 * inside its name or value.
 */
#include "base/percent_encoding.h"

#include "base/ascii.h"
#include "base/text.h"

#include <cstdint>

namespace mavo {

namespace {

// Plus signs are replaced first: after decoding, the plus from a "%2B" would become a space too.
// Decoded bytes need not be UTF-8, hence the lossy step.
std::string form_urldecode(std::string_view text) {
    return decode_utf8_lossy(percent_decode(replace_all(text, "+", " ")));
}

} // namespace

std::string percent_encode(std::string_view bytes, std::string_view kept) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        if (is_ascii_alnum(c) || kept.contains(c))
            text += c;
        else
            text += {'%', DIGITS[static_cast<uint8_t>(c) >> 4], DIGITS[c & 15]};
    }
    return text;
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
            hex_digit_value(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

std::string form_urlencode(std::string_view text) {
    std::string encoded = percent_encode(text, "*-._ ");
    std::ranges::replace(encoded, ' ', '+');
    return encoded;
}

std::string serialize_form_urlencoded(const FormPairs& pairs) {
    std::string text;
    // A pair adds at least "=", so empty text marks the first pair even when its name is empty.
    for (const auto& [name, value] : pairs)
        text.append(text.empty() ? "" : "&").append(form_urlencode(name)).append("=").append(form_urlencode(value));
    return text;
}

FormPairs parse_form_urlencoded(std::string_view text) {
    FormPairs pairs;
    for (const std::string_view piece : split(text, '&')) {
        if (piece.empty())
            continue;
        const auto [name, value] = split_once(piece, '=').value_or(std::pair(piece, std::string_view()));
        pairs.emplace_back(form_urldecode(name), form_urldecode(value));
    }
    return pairs;
}

} // namespace mavo
