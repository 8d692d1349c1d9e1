#pragma once

#include <span>
#include <string_view>

namespace mavo::html {

/// A named character reference, without its "&", and the UTF-8 text that it stands for. Some names also come without
/// their ";", as legacy spellings.
struct CharacterReference {
    std::string_view name;
    std::string_view text;
};

/// Sorted by name, byte for byte.
extern const CharacterReference CHARACTER_REFERENCES[2231];

} // namespace mavo::html
