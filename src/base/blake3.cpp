/*
 * Puts strings around the BLAKE3 library's incremental hasher, so that `update` calls can be
 * chained before a digest is read.
 */
#include "base/blake3.h"

#include "base/base64.h"

namespace mavo {

Blake3& Blake3::update(std::string_view bytes) {
    blake3_hasher_update(&state_, bytes.data(), bytes.size());
    return *this;
}

// Finalizing leaves the state unchanged, so more bytes may be added after a digest.
std::string Blake3::digest() const {
    std::string bytes(BLAKE3_OUT_LEN, '\0');
    blake3_hasher_finalize(&state_, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    return bytes;
}

std::string Blake3::hex() const {
    return encode_hex(digest());
}

std::string blake3_hex(std::string_view bytes) {
    return Blake3().update(bytes).hex();
}

} // namespace mavo
