/*
 * Puts strings and `Secret` buffers around libsodium, for random bytes, Ed25519 and Argon2id, and
 * around OpenSSL, for AES-256-GCM. Functions that use libsodium start it first, except `sign`,
 * which relies on the constructor having done so. Seeds, keys, salts, signatures and nonces reach
 * the libraries as bare pointers, so callers must pass them in the exact sizes the algorithms
 * take.
 */
#include "base/crypto.h"

#include <openssl/evp.h>
#include <sodium.h>

namespace mavo {

namespace {

constexpr size_t AES_KEY_SIZE = 32;

const uint8_t* bytes_of(std::string_view text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

uint8_t* writable_bytes_of(std::string& text) {
    return reinterpret_cast<uint8_t*>(text.data());
}

/// Opens the random source and picks the fastest code for this processor. Later calls do nothing.
void start_sodium() {
    // A repeated call returns 1, so only a negative result is a failure. Without a random source
    // no key could be made, hence the abort.
    if (sodium_init() < 0)
        std::abort();
}

using Cipher = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The values are those `EVP_CipherInit_ex` takes for its direction argument, so they must not
// change.
enum class Direction : uint8_t { Decrypt = 0, Encrypt = 1 };

/// Transforms `input` into `output` and leaves the tag to the caller. Null on failure.
Cipher run_aes_gcm(Direction direction, const Secret& key, std::string_view nonce, std::string_view associated_data,
                   std::string_view input, uint8_t* output) {
    Cipher cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // GCM gives as many bytes as it takes, so `written` is not looked at and `output` needs the
    // size of `input`.
    const auto update = [&](uint8_t* out, std::string_view in) {
        int written = 0;
        return EVP_CipherUpdate(cipher.get(), out, &written, bytes_of(in), static_cast<int>(in.size())) == 1;
    };
    // No nonce length is set, so OpenSSL reads its GCM default of 12 bytes, whatever the size of
    // the view.
    const bool started = cipher && EVP_CipherInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(),
                                                     bytes_of(nonce), std::to_underlying(direction)) == 1;
    // The associated data has to go in before the input. Its null output means that it is
    // authenticated but not written anywhere.
    if (!started || !update(nullptr, associated_data) || !update(output, input))
        cipher.reset();
    return cipher;
}

// When encrypting, this completes the tag; when decrypting, it compares the tag set before and
// fails if they differ. GCM has no last block to write, so `nothing` stays unused.
bool finish_aes_gcm(const Cipher& cipher) {
    uint8_t nothing = 0;
    int written = 0;
    return EVP_CipherFinal_ex(cipher.get(), &nothing, &written) == 1;
}

bool exchange_tag(const Cipher& cipher, int request, uint8_t* tag) {
    return EVP_CIPHER_CTX_ctrl(cipher.get(), request, AES_GCM_TAG_SIZE, tag) == 1;
}

} // namespace

Secret random_secret(size_t size) {
    start_sodium();
    Secret secret(size);
    randombytes_buf(secret.data(), size);
    return secret;
}

// Copies the bytes into an ordinary string, so keys should come from `random_secret` instead.
std::string random_bytes(size_t size) {
    return std::string(random_secret(size).view());
}

Ed25519KeyPair::Ed25519KeyPair(std::string_view seed) : keys_(crypto_sign_SECRETKEYBYTES) {
    start_sodium();
    // Needed only for the call: libsodium's 64-byte secret key already ends with the public key.
    uint8_t public_key[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_seed_keypair(public_key, keys_.data(), bytes_of(seed));
}

std::string Ed25519KeyPair::sign(std::string_view message) const {
    std::string signature(ED25519_SIGNATURE_SIZE, '\0');
    crypto_sign_detached(writable_bytes_of(signature), nullptr, bytes_of(message), message.size(), keys_.data());
    return signature;
}

bool is_ed25519_point(std::string_view public_key) {
    start_sodium();
    // Addition asks no more of its operands than that they lie on the curve; libsodium's own test asks more.
    uint8_t sum[crypto_core_ed25519_BYTES];
    // The sum is thrown away; only the return code counts.
    return crypto_core_ed25519_add(sum, bytes_of(public_key), bytes_of(public_key)) == 0;
}

bool ed25519_verify(std::string_view public_key, std::string_view signature, std::string_view message) {
    start_sodium();
    // False covers a malformed key as well as a signature that does not match.
    return crypto_sign_verify_detached(bytes_of(signature), bytes_of(message), message.size(), bytes_of(public_key)) ==
           0;
}

Result<Secret> derive_argon2id_key(std::string_view passphrase, std::string_view salt, Argon2Cost cost) {
    start_sodium();
    Secret key(AES_KEY_SIZE);
    // The memory is widened before it is multiplied, so 4194304 KiB become 4294967296 bytes and do
    // not wrap in 32 bits. The same passphrase, salt and cost give the same key again, so the salt
    // and cost have to be kept.
    if (crypto_pwhash(key.data(), key.size(), passphrase.data(), passphrase.size(), bytes_of(salt), cost.passes,
                      size_t{cost.memory_kib} * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return fail("Argon2id failed with {} KiB and {} passes", cost.memory_kib, cost.passes);
    return key;
}

// The result is the ciphertext with the tag behind it. The nonce is not included, so the caller
// has to keep it, and it must not serve twice with the same key.
Result<std::string> aes_gcm_encrypt(const Secret& key, std::string_view nonce, std::string_view associated_data,
                                    std::string_view plaintext) {
    std::string encrypted(plaintext.size() + AES_GCM_TAG_SIZE, '\0');
    uint8_t* output = writable_bytes_of(encrypted);
    const Cipher cipher = run_aes_gcm(Direction::Encrypt, key, nonce, associated_data, plaintext, output);
    // The tag exists only once the cipher has finished, so it is fetched last.
    if (!cipher || !finish_aes_gcm(cipher) || !exchange_tag(cipher, EVP_CTRL_GCM_GET_TAG, output + plaintext.size()))
        return fail("AES-256-GCM encryption failed");
    return encrypted;
}

std::optional<Secret> aes_gcm_decrypt(const Secret& key, std::string_view nonce, std::string_view associated_data,
                                      std::string_view encrypted) {
    // Keeps the subtraction below from wrapping. Input of just a tag is accepted and stands for an
    // empty plaintext.
    if (encrypted.size() < AES_GCM_TAG_SIZE)
        return std::nullopt;
    Secret plaintext(encrypted.size() - AES_GCM_TAG_SIZE);
    std::string tag(encrypted.substr(plaintext.size()));
    const Cipher cipher = run_aes_gcm(Direction::Decrypt, key, nonce, associated_data,
                                      encrypted.substr(0, plaintext.size()), plaintext.data());
    // The tag must be set before finishing, which is what compares it. The plaintext has been
    // written by then, but it is returned only if the tag matches.
    if (!cipher || !exchange_tag(cipher, EVP_CTRL_GCM_SET_TAG, writable_bytes_of(tag)) || !finish_aes_gcm(cipher))
        return std::nullopt;
    return plaintext;
}

} // namespace mavo
