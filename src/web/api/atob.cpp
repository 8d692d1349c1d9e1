#include "web/api/atob.h"

#include "base/base64.h"
#include "js/function.h"
#include "js/memory_charge.h"

#include <algorithm>

// Both read the page's text where the engine holds it, work through it a piece at a time, polling between pieces, and
// charge their answer before they make it: a page chooses how long the text is.
namespace mavo::web {

namespace {

/// Bytes a piece: a multiple of 3, so that no piece but the last is padded.
constexpr size_t BYTES_A_PIECE = 3 << 18;
/// The base64 of that many bytes.
constexpr size_t SYMBOLS_A_PIECE = BYTES_A_PIECE / 3 * 4;

constexpr std::string_view BTOA_REFUSED = "InvalidCharacterError: btoa: character > U+00FF";
constexpr std::string_view ATOB_REFUSED = "InvalidCharacterError: atob: invalid base64 input";

js::Result<js::Utf8Text> text_argument(const js::Value& argument) {
    if (!argument.is_string())
        return js::detail::refuse(argument, "string");
    return argument.to_utf8_text();
}

/// The charge of a buffer of `size` bytes for an answer that becomes a string of as many characters, one byte each in
/// the script heap: where there is no room for both, the call fails before any work is done.
js::Result<js::MemoryCharge> room_for_answer(js::Runtime& runtime, size_t size) {
    js::MemoryCharge charge = TRY(js::MemoryCharge::of(runtime, 2 * size));
    charge.shrink(size);
    return charge;
}

/// The bytes that UTF-8 text stands for, one a code point; none where a code point is above U+00FF. The text is well
/// formed, so that such a code point is one whose first byte is above 0xC3.
js::Result<std::optional<size_t>> count_latin1(js::Runtime& runtime, std::string_view text) {
    size_t continuations = 0;
    for (size_t at = 0; at < text.size(); at += BYTES_A_PIECE) {
        TRY(runtime.poll_interrupt());
        for (const char c : text.substr(at, BYTES_A_PIECE)) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte > 0xC3)
                return std::nullopt;
            continuations += (byte & 0xC0) == 0x80;
        }
    }
    return text.size() - continuations;
}

js::Result<js::Value> btoa(js::Runtime& runtime, const js::Value& argument) {
    const js::Utf8Text text = TRY(text_argument(argument));
    std::string_view rest = text.view();
    const auto bytes = TRY(count_latin1(runtime, rest));
    if (!bytes)
        return runtime.throw_error(js::ErrorType::Error, BTOA_REFUSED);

    const size_t size = (*bytes + 2) / 3 * 4;
    const js::MemoryCharge charge = TRY(room_for_answer(runtime, size));
    std::string answer;
    answer.reserve(size);
    std::string piece;
    const bool ascii = *bytes == rest.size();
    while (!rest.empty()) {
        TRY(runtime.poll_interrupt());
        if (ascii) {
            const std::string_view taken = rest.substr(0, BYTES_A_PIECE);
            rest.remove_prefix(taken.size());
            answer += encode_base64(taken);
            continue;
        }
        // Every character is one byte of UTF-8 below 0x80, or two whose first is 0xC2 or 0xC3.
        piece.clear();
        size_t at = 0;
        for (; at < rest.size() && piece.size() < BYTES_A_PIECE; ++at) {
            const auto byte = static_cast<unsigned char>(rest[at]);
            if (byte < 0x80) {
                piece += static_cast<char>(byte);
                continue;
            }
            piece += static_cast<char>((byte & 0x03) << 6 | (static_cast<unsigned char>(rest[++at]) & 0x3F));
        }
        rest.remove_prefix(at);
        answer += encode_base64(piece);
    }
    // Made while the buffer still counts.
    return runtime.make(std::string_view(answer));
}

js::Result<js::Value> atob(js::Runtime& runtime, const js::Value& argument) {
    const js::Utf8Text text = TRY(text_argument(argument));
    std::string_view rest = text.view();
    if (rest.size() % 4 != 0)
        return runtime.throw_error(js::ErrorType::Error, ATOB_REFUSED);

    // Room for bytes below 128, one byte of UTF-8 each; a byte above takes two, and the buffer grows as they come.
    const size_t padding = rest.size() - (rest.find_last_not_of('=') + 1);
    js::MemoryCharge charge = TRY(room_for_answer(runtime, rest.size() / 4 * 3 - std::min<size_t>(padding, 2)));
    std::string answer;
    answer.reserve(charge.bytes());
    while (!rest.empty()) {
        TRY(runtime.poll_interrupt());
        const std::string_view taken = rest.substr(0, SYMBOLS_A_PIECE);
        rest.remove_prefix(taken.size());
        // A piece before the last has no padding, so that an "=" inside the text is refused as any other symbol is.
        const auto bytes = decode_base64(taken);
        if (!bytes || (!rest.empty() && taken.back() == '='))
            return runtime.throw_error(js::ErrorType::Error, ATOB_REFUSED);
        const size_t high = std::ranges::count_if(*bytes, [](char byte) { return (byte & 0x80) != 0; });
        const size_t needed = answer.size() + bytes->size() + high;
        if (needed > answer.capacity()) {
            const size_t capacity = std::max(needed, 2 * answer.capacity());
            // The old buffer and the new are both held while it moves.
            TRY(charge.resize(answer.capacity() + capacity));
            answer.reserve(capacity);
            charge.shrink(charge.bytes() - capacity);
        }
        if (high == 0) {
            answer += *bytes;
            continue;
        }
        const size_t start = answer.size();
        answer.resize(needed);
        char* out = answer.data() + start;
        for (const char c : *bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                *out++ = static_cast<char>(byte);
                continue;
            }
            *out++ = static_cast<char>(0xC0 | byte >> 6);
            *out++ = static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return runtime.make(std::string_view(answer));
}

} // namespace

js::Result<> install_atob_and_btoa(Realm& realm) {
    const js::Value global = realm.runtime.global();
    TRY(global.set("atob", atob));
    return global.set("btoa", btoa);
}

} // namespace mavo::web
