#pragma once

#include "base/result.h"
#include "base/secret.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Signatures, key derivation and encryption over raw bytes. Keys, salts and nonces must have the sizes named here.
namespace mavo {

/// Drawn from the operating system's random source.
Secret random_secret(size_t size);
std::string random_bytes(size_t size);

inline constexpr size_t ED25519_SEED_SIZE = 32;
inline constexpr size_t ED25519_PUBLIC_KEY_SIZE = 32;
inline constexpr size_t ED25519_SIGNATURE_SIZE = 64;

/// A key pair of RFC 8032.
class Ed25519KeyPair {
public:
    explicit Ed25519KeyPair(std::string_view seed);

    std::string_view seed() const { return keys_.view().substr(0, ED25519_SEED_SIZE); }
    std::string_view public_key() const { return keys_.view().substr(ED25519_SEED_SIZE); }
    std::string sign(std::string_view message) const;

private:
    /// The seed, then the public key.
    Secret keys_;
};

bool is_ed25519_point(std::string_view public_key);

/// Refuses non-canonical signatures and keys of small order, with which one signature can fit many messages.
bool ed25519_verify(std::string_view public_key, std::string_view signature, std::string_view message);

inline constexpr size_t ARGON2_SALT_SIZE = 16;

struct Argon2Cost {
    uint32_t memory_kib;
    uint32_t passes;
};

/// An AES-256 key, by Argon2id with one lane. Fails when the cost is below the algorithm's minimum or memory runs out.
Result<Secret> derive_argon2id_key(std::string_view passphrase, std::string_view salt, Argon2Cost cost);

inline constexpr size_t AES_GCM_NONCE_SIZE = 12;
inline constexpr size_t AES_GCM_TAG_SIZE = 16;

/// AES-256-GCM. Gives the ciphertext followed by the tag.
Result<std::string> aes_gcm_encrypt(const Secret& key, std::string_view nonce, std::string_view associated_data,
                                    std::string_view plaintext);

/// None when any of the arguments is not what it was at encryption.
std::optional<Secret> aes_gcm_decrypt(const Secret& key, std::string_view nonce, std::string_view associated_data,
                                      std::string_view encrypted);

} // namespace mavo
