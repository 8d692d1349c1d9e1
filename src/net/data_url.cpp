/*
 * Splits a data: URL at its comma into a media type and a decoded body; a ";base64" at the end of
 * the type picks the decoder. The result holds strings of its own, so it may outlive the text.
 */
#include "net/data_url.h"

#include "base/ascii.h"
#include "base/base64.h"
#include "base/text.h"

namespace mavo::net {

namespace {

constexpr std::string_view PREFIX = "data:";
constexpr std::string_view BASE64_MARK = ";base64";

/// Unlike the decoding of URLs, this reads "+" as a space, and one bad escape leaves the whole payload as it is.
std::string decode_payload(std::string_view payload) {
    std::string bytes;
    bytes.reserve(payload.size());
    for (size_t i = 0; i < payload.size(); ++i) {
        // A percent sign with fewer than two characters after it stands for itself: "a%4" stays
        // "a%4", while "a%41" becomes "aA".
        if (payload[i] != '%' || i + 2 >= payload.size()) {
            bytes += payload[i] == '+' ? ' ' : payload[i];
            continue;
        }
        const int high = hex_digit_value(payload[++i]);
        const int low = hex_digit_value(payload[++i]);
        if (high < 0 || low < 0)
            return std::string(payload);
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

} // namespace

std::optional<DataUrl> parse_data_url(std::string_view text) {
    if (!text.starts_with(PREFIX))
        return std::nullopt;
    const auto parts = split_once(text.substr(PREFIX.size()), ',');
    if (!parts)
        return std::nullopt;

    auto [media_type, payload] = *parts;
    auto body = media_type.ends_with(BASE64_MARK) ? decode_base64_lenient(payload) : decode_payload(payload);
    if (!body)
        return std::nullopt;
    // Repeated marks all go: "text/html;base64;base64" leaves "text/html", and ";base64" alone
    // leaves nothing, which selects the default type.
    while (media_type.ends_with(BASE64_MARK))
        media_type.remove_suffix(BASE64_MARK.size());
    return DataUrl{std::string(media_type.empty() ? "text/plain;charset=US-ASCII" : media_type), std::move(*body)};
}

} // namespace mavo::net
