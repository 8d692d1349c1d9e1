/*
 * Converts bytes to base64 and back, and to hexadecimal. The strict decoder turns whole groups of
 * four symbols into three bytes directly and leaves the last one to three symbols to `Decoder`,
 * which the lenient one uses throughout. Both look symbols up in a table derived from the
 * encoder's alphabet, so the two directions cannot drift apart.
 */
#include "base/base64.h"

#include "base/ascii.h"

#include <algorithm>
#include <array>
#include <cstdint>

// libsodium's codec runs in constant time, which makes it several times slower than a table, and it does not say why
// it refuses a text. What passes through here is public, and can be megabytes of recorded pages.
namespace mavo {

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of `ALPHABET`, built at compile time: 'A' gives 0, 'a' 26, '/' 63. It has an entry
// for every byte value, so any character can be an index, and -1 marks those outside the alphabet,
// "=" included.
constexpr auto SYMBOL_VALUES = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (size_t i = 0; i < ALPHABET.size(); ++i)
        values[static_cast<uint8_t>(ALPHABET[i])] = static_cast<int8_t>(i);
    return values;
}();

/// Gathers symbols into bytes.
class Decoder {
public:
    // Two or three symbols after the last whole group give one or two bytes more: 7 symbols hold
    // 42 bits, so 3 + 2 bytes.
    explicit Decoder(size_t symbols) { bytes_.reserve(symbols / 4 * 3 + 2); }

    /// False for a character outside the alphabet.
    bool add(char symbol) {
        const int8_t value = SYMBOL_VALUES[static_cast<uint8_t>(symbol)];
        if (value < 0)
            return false;
        // Only the low `pending_` bits still matter; older ones are shifted out at the top. For
        // "TQ", 19 and 16 make 12 bits: the upper 8 are 77, 'M', and 4 stay pending.
        bits_ = bits_ << 6 | static_cast<uint32_t>(value);
        pending_ += 6;
        if (pending_ >= 8) {
            pending_ -= 8;
            bytes_ += static_cast<char>(bits_ >> pending_);
        }
        return true;
    }

    // "TQ" leaves 0000 and "TR" leaves 0001, so only the second has bits left over.
    bool has_bits_left_over() const { return (bits_ & ((1U << pending_) - 1)) != 0; }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
    uint32_t bits_ = 0;
    int pending_ = 0;
};

} // namespace

std::string encode_base64(std::string_view bytes) {
    // Rounds up to whole groups, so 4 bytes take 8 characters. Positions the loop does not write
    // stay "=".
    std::string text((bytes.size() + 2) / 3 * 4, '=');
    char* out = text.data();
    for (size_t at = 0; at < bytes.size(); at += 3, out += 4) {
        const size_t count = std::min<size_t>(3, bytes.size() - at);
        uint32_t group = 0;
        for (size_t i = 0; i < count; ++i)
            group |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (16 - 8 * i);
        // `count` bytes need `count + 1` symbols: "M" fills two, "TQ", and keeps two "=". Absent
        // bytes are zero in `group`, which gives the zero leftover bits that `decode_base64`
        // insists on.
        for (size_t i = 0; i <= count; ++i)
            out[i] = ALPHABET[group >> (18 - 6 * i) & 63];
    }
    return text;
}

Result<std::string> decode_base64(std::string_view text) {
    // For text that is empty or all "=", `npos + 1` wraps to 0 symbols.
    const size_t symbols = text.find_last_not_of('=') + 1;
    const size_t padding = text.size() - symbols;
    const auto byte_at = [&](size_t offset) { return unsigned{static_cast<uint8_t>(text[offset])}; };
    const auto value_at = [&](size_t offset) { return SYMBOL_VALUES[byte_at(offset)]; };

    // Whole groups of four symbols a turn, and the rest, if any, a symbol at a time.
    const size_t whole = symbols / 4 * 4;
    std::string bytes(whole / 4 * 3, '\0');
    char* out = bytes.data();
    for (size_t i = 0; i < whole; i += 4, out += 3) {
        const int8_t values[] = {value_at(i), value_at(i + 1), value_at(i + 2), value_at(i + 3)};
        // A negative value keeps its sign through the OR, so one test covers four symbols; the
        // search for the culprit runs only on failure.
        if ((values[0] | values[1] | values[2] | values[3]) < 0) {
            const size_t bad = i + (std::ranges::find_if(values, [](int8_t value) { return value < 0; }) - values);
            return fail("Invalid symbol {}, offset {}.", byte_at(bad), bad);
        }
        const uint32_t group =
            uint32_t(values[0]) << 18 | uint32_t(values[1]) << 12 | uint32_t(values[2]) << 6 | uint32_t(values[3]);
        out[0] = static_cast<char>(group >> 16);
        out[1] = static_cast<char>(group >> 8);
        out[2] = static_cast<char>(group);
    }
    Decoder decoder(symbols - whole);
    for (size_t i = whole; i < symbols; ++i) {
        if (!decoder.add(text[i]))
            return fail("Invalid symbol {}, offset {}.", byte_at(i), i);
    }
    // A lone last symbol has 6 bits, too few for a byte. With padding, as in "T===", the next test
    // reports the first "=" instead.
    if (symbols % 4 == 1 && padding == 0)
        return fail("Invalid input length: {}", symbols);
    if (padding > 0 && symbols % 4 < 2)
        return fail("Invalid symbol {}, offset {}.", byte_at(symbols), symbols);
    // Two symbols over need two "=", three need one, none needs none; "TQ" and "TQ=" both fail.
    if (padding != (4 - symbols % 4) % 4)
        return fail("Invalid padding");
    // "TR==" would decode to the same byte as "TQ==", so two texts would stand for one value.
    if (decoder.has_bits_left_over())
        return fail("Invalid last symbol {}, offset {}.", byte_at(symbols - 1), symbols - 1);
    return bytes += decoder.take();
}

std::optional<std::string> decode_base64_lenient(std::string_view text) {
    // Leftover bits are not tested here: "TR" gives "M", and "T" alone gives an empty string.
    Decoder decoder(text.size());
    for (const char c : text.substr(0, text.find('='))) {
        if (!is_ascii_whitespace(c) && !decoder.add(c))
            return std::nullopt;
    }
    return decoder.take();
}

std::string encode_hex(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    // Taking each character as unsigned keeps the index in range: 0xFF gives 15 twice, not a
    // negative number.
    for (const uint8_t byte : bytes) {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 15];
    }
    return text;
}

} // namespace mavo
