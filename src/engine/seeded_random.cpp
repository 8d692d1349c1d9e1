/*
 * Expands a seed into a cipher key and hands out the keystream eight bytes at a time from a
 * buffer.
 */
#include "engine/seeded_random.h"

#include <sodium/crypto_stream_chacha20.h>

#include <bit>
#include <cstring>

namespace mavo::engine {

// Words are copied to and from bytes in native order, which the sequence depends on.
static_assert(std::endian::native == std::endian::little);

SeededRandom::SeededRandom(uint64_t seed) {
    uint64_t state = seed;
    // Eight words of 4 bytes fill the 32-byte key.
    for (size_t offset = 0; offset < key_.size(); offset += sizeof(uint32_t)) {
        state = state * 0x5851f42d4c957f2d + 0xa17654e46fbe17f3;
        const auto word =
            std::rotr(static_cast<uint32_t>(((state >> 18) ^ state) >> 27), static_cast<int>(state >> 59));
        std::memcpy(&key_[offset], &word, sizeof word);
    }
}

uint64_t SeededRandom::next() {
    // Also true on the first call; one fill of 256 bytes serves 32 calls.
    if (used_ == buffer_.size()) {
        constexpr uint8_t STREAM[crypto_stream_chacha20_NONCEBYTES] = {};
        // XOR over zeros leaves the bare keystream.
        buffer_.fill(0);
        crypto_stream_chacha20_xor_ic(buffer_.data(), buffer_.data(), buffer_.size(), STREAM, next_block_, key_.data());
        next_block_ += buffer_.size() / BLOCK_SIZE;
        used_ = 0;
    }
    uint64_t bits = 0;
    std::memcpy(&bits, &buffer_[used_], sizeof bits);
    used_ += sizeof bits;
    return bits;
}

} // namespace mavo::engine
