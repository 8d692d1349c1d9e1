#pragma once

#include <blake3.h>

#include <string>
#include <string_view>

namespace mavo {

/// BLAKE3 over bytes that arrive in pieces.
class Blake3 {
public:
    Blake3() { blake3_hasher_init(&state_); }

    Blake3& update(std::string_view bytes);
    /// The 32 bytes of the digest so far.
    std::string digest() const;
    /// The same as 64 lower-case hexadecimal digits.
    std::string hex() const;

private:
    blake3_hasher state_{};
};

std::string blake3_hex(std::string_view bytes);

} // namespace mavo
