#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mavo::html {

/// The names of the table below, end to end.
extern const char CHARACTER_REFERENCE_NAMES[];

/// A named character reference, without its "&", and the UTF-8 text that it stands for. Some names also come without
/// their ";", as legacy spellings. The table holds no pointer, so it is constant data that needs no relocation when the
/// program starts.
struct CharacterReference {
    uint16_t name_offset;
    uint8_t name_size;
    uint8_t text_size;
    std::array<char, 6> text_bytes;

    std::string_view name() const { return {CHARACTER_REFERENCE_NAMES + name_offset, name_size}; }
    std::string_view text() const { return {text_bytes.data(), text_size}; }
};

/// Sorted by name, byte for byte.
extern const CharacterReference CHARACTER_REFERENCES[2231];

} // namespace mavo::html
