#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mavo::engine {

/// The random bits of a page: the ChaCha20 keystream under a key that PCG32 stretches the seed into. Recorded runs
/// depend on the exact sequence.
class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed);

    /// The next eight bytes of the keystream, read little-endian.
    uint64_t next();

private:
    static constexpr size_t BLOCK_SIZE = 64;

    std::array<uint8_t, 32> key_{};
    uint64_t next_block_ = 0;
    std::array<uint8_t, 4 * BLOCK_SIZE> buffer_{};
    size_t used_ = buffer_.size();
};

} // namespace mavo::engine
