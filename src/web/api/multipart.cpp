/*
 * Encodes form fields and files as one multipart/form-data body. The boundary is settled first,
 * against the data of all the parts, and the same text then delimits the parts and goes into the
 * content type.
 */
#include "web/api/multipart.h"

#include "base/ascii.h"
#include "base/text.h"
#include "net/http_message.h"

#include <random>
#include <unordered_set>

namespace mavo::web {

namespace {

/// Data that ruled out every counter of this many digits would not fit in memory.
constexpr size_t MAX_COUNTER_DIGITS = 10;

// With boundary `x` and data holding `x12`, the empty suffix, `1` and `12` are taken, so the
// result is `x2`.
std::string choose_boundary(std::span<const MultipartPart> parts, std::string_view boundary) {
    // What follows each occurrence, at every length. The empty text stands for the boundary without a counter.
    std::unordered_set<std::string_view> taken;
    for (const MultipartPart& part : parts) {
        for (const std::string_view text : {part.name, part.content, part.filename.value_or(""), part.content_type}) {
            // Moves on by one character only, so that overlapping occurrences are found too.
            for (size_t at = text.find(boundary); at != std::string_view::npos; at = text.find(boundary, at + 1)) {
                const std::string_view after = text.substr(at + boundary.size(), MAX_COUNTER_DIGITS);
                const size_t digits = std::ranges::find_if_not(after, is_ascii_digit) - after.begin();
                // Each shorter run of digits is ruled out as well, since data with `x12` also
                // contains `x1`. Length 0 rules out the bare boundary.
                for (size_t length = 0; length <= digits; ++length)
                    taken.insert(after.substr(0, length));
            }
        }
    }
    std::string suffix;
    for (uint64_t counter = 1; taken.contains(suffix); ++counter)
        suffix = std::to_string(counter);
    return std::string(boundary) + suffix;
}

// Escapes what could end the quoted text or the header line: `a"b` is written as `"a%22b"`.
void append_quoted(std::string& out, std::string_view name) {
    out += '"';
    for (const char c : name) {
        switch (c) {
        case '"': out += "%22"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        default: out += c;
        }
    }
    out += '"';
}

// Needs a token on both sides of the slash, so `text` alone fails. The check of all characters
// covers the parameters too and keeps line breaks out of the part's header.
bool is_media_type(std::string_view text) {
    const auto halves = split_once(text.substr(0, text.find(';')), '/');
    return halves && net::is_http_token(halves->first) && net::is_http_token(trim_end(halves->second)) &&
           std::ranges::all_of(text, is_ascii_printable);
}

} // namespace

MultipartBody encode_multipart(std::span<const MultipartPart> parts, std::string_view boundary) {
    const std::string chosen = choose_boundary(parts, boundary);
    std::string bytes;
    for (const MultipartPart& part : parts) {
        bytes.append("--").append(chosen).append("\r\nContent-Disposition: form-data; name=");
        append_quoted(bytes, part.name);
        if (part.filename)
            append_quoted(bytes.append("; filename="), *part.filename);
        if (is_media_type(part.content_type))
            bytes.append("\r\nContent-Type: ").append(part.content_type);
        // The blank line ends the part's headers. The line break after the content belongs to the
        // next delimiter, not to the data.
        bytes.append("\r\n\r\n").append(part.content).append("\r\n");
    }
    // The two dashes at the end mark the last delimiter. With no parts, this line is the whole
    // body.
    bytes.append("--").append(chosen).append("--\r\n");
    return {"multipart/form-data; boundary=" + chosen, std::move(bytes)};
}

std::string random_boundary() {
    std::random_device source;
    std::uniform_int_distribution<uint64_t> group;
    // Padding with zeros keeps the length at 4 * 16 + 3 = 67 characters, whatever the numbers are.
    return fmt::format("{:016x}-{:016x}-{:016x}-{:016x}", group(source), group(source), group(source), group(source));
}

} // namespace mavo::web
