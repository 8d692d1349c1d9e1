/*
 * Makes and checks Ed25519 signatures whose parts travel as base64 text, and derives short
 * fingerprints from public keys. `SigningIdentity` signs with the local key pair, and
 * `verify_ed25519_signature` takes the resulting `Signature` apart again, reporting the first
 * thing wrong as a `SignatureError`. Neither adds a domain tag, so signer and verifier must build
 * the same message, for instance through `with_domain_tag`.
 */
#include "artifact/signature.h"

#include "base/base64.h"
#include "base/blake3.h"
#include "base/json.h"
#include "base/json_decoder.h"
#include "base/text.h"

namespace mavo::artifact {

namespace {

// Takes the raw key, not its base64. The 32 digits kept are the first 16 bytes of the hash.
std::string fingerprint_of(std::string_view key_bytes) {
    return "mavo:" + blake3_hex(key_bytes).substr(0, 32);
}

std::unexpected<SignatureError> malformed(std::string_view field, std::string_view fault) {
    return std::unexpected(SignatureError{SignatureError::Kind::Malformed, fmt::format("{} {}", field, fault)});
}

// The length is checked after decoding, so text that is valid base64 but of the wrong size gets an
// error of its own.
Result<std::string, SignatureError> decode_bytes(std::string_view field, std::string_view text, size_t size) {
    auto bytes = decode_base64(text);
    if (!bytes)
        return malformed(field, "not base64");
    if (bytes->size() != size)
        return malformed(field, "wrong length");
    return std::move(*bytes);
}

} // namespace

Result<> decode_json(const Json& value, Signature& signature) {
    return decode_record(value, {"struct Signature"},
                         {required_field("algorithm", signature.algorithm),
                          required_field("public_key", signature.public_key),
                          required_field("signature", signature.signature)});
}

OrderedJson signature_to_json(const Signature& signature) {
    return {
        {"algorithm", signature.algorithm}, {"public_key", signature.public_key}, {"signature", signature.signature}};
}

SigningIdentity SigningIdentity::generate() {
    // The secret is a temporary that lives until the end of this statement, so the view is valid
    // while the constructor runs.
    return SigningIdentity(random_secret(ED25519_SEED_SIZE).view());
}

std::string SigningIdentity::public_key() const {
    return encode_base64(keys_.public_key());
}

std::string SigningIdentity::fingerprint() const {
    return fingerprint_of(keys_.public_key());
}

Signature SigningIdentity::sign(std::string_view message) const {
    return {std::string(SIGNATURE_ALGORITHM), public_key(), encode_base64(keys_.sign(message))};
}

std::optional<std::string> public_key_fingerprint(std::string_view public_key) {
    const auto bytes = decode_base64(public_key);
    // The order matters: `bytes` may be dereferenced only once decoding is known to have
    // succeeded.
    if (!bytes || bytes->size() != ED25519_PUBLIC_KEY_SIZE)
        return std::nullopt;
    return fingerprint_of(*bytes);
}

std::string SignatureError::message() const {
    switch (kind) {
    case Kind::UnknownAlgorithm:
        // This detail is text from the input and so is escaped, while that of `Malformed` is put
        // together here from fixed words.
        return fmt::format("unsupported signature algorithm `{}` — expected {}", escape_control_characters(detail),
                           SIGNATURE_ALGORITHM);
    case Kind::Malformed: return "malformed signature envelope: " + detail;
    case Kind::VerificationFailed: return "signature verification failed";
    }
    std::unreachable();
}

std::string SignatureError::debug_form() const {
    if (kind == Kind::VerificationFailed)
        return "VerificationFailed";
    // Writing the detail as JSON quotes and escapes it, as in `Malformed("public_key not
    // base64")`.
    return fmt::format("{}({})", kind == Kind::Malformed ? "Malformed" : "UnknownAlgorithm",
                       to_compact_json(Json(detail)));
}

// The order of the checks decides which error is reported: with both the key and the signature
// malformed, it is the key's.
Result<void, SignatureError> verify_ed25519_signature(const Signature& signature, std::string_view message) {
    // An exact comparison, so "ed25519" in lower case is an unknown algorithm.
    if (signature.algorithm != SIGNATURE_ALGORITHM)
        return std::unexpected(SignatureError{SignatureError::Kind::UnknownAlgorithm, signature.algorithm});
    const std::string key = TRY(decode_bytes("public_key", signature.public_key, ED25519_PUBLIC_KEY_SIZE));
    // A key can have the right length and still not encode a point, which counts as malformed and
    // not as a failed verification.
    if (!is_ed25519_point(key))
        return malformed("public_key", "not on curve");
    const std::string bytes = TRY(decode_bytes("signature", signature.signature, ED25519_SIGNATURE_SIZE));
    if (!ed25519_verify(key, bytes, message))
        return std::unexpected(SignatureError{SignatureError::Kind::VerificationFailed});
    return {};
}

std::string with_domain_tag(std::string_view tag, std::string_view data) {
    std::string bytes;
    bytes.reserve(tag.size() + 1 + data.size());
    // The zero byte marks where the tag ends. Without it, "a" with "bc" and "ab" with "c" would
    // give the same bytes. This holds as long as no tag contains a zero byte itself.
    bytes.append(tag).append(1, '\0').append(data);
    return bytes;
}

} // namespace mavo::artifact
