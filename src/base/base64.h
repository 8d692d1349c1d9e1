#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

// Base64 in the standard alphabet (RFC 4648, section 4), and hexadecimal.
namespace mavo {

/// Pads with "=".
std::string encode_base64(std::string_view bytes);

/// Accepts exactly what `encode_base64` writes: no white space, canonical padding, and no bits left over.
Result<std::string> decode_base64(std::string_view text);

/// For data: URLs. Skips ASCII white space, stops at the first "=" and drops an unfinished byte; only a character
/// outside the alphabet is refused.
std::optional<std::string> decode_base64_lenient(std::string_view text);

/// Lower case.
std::string encode_hex(std::string_view bytes);

} // namespace mavo
