#pragma once

#include "base/crypto.h"
#include "base/json_fwd.h"

#include <optional>
#include <string>
#include <string_view>

namespace mavo::artifact {

inline constexpr std::string_view SIGNATURE_ALGORITHM = "Ed25519";

/// A detached signature. The key and the signature are base64.
struct Signature {
    std::string algorithm;
    std::string public_key;
    std::string signature;
};

Result<> decode_json(const Json& value, Signature& signature);
OrderedJson signature_to_json(const Signature& signature);

/// The local key pair.
class SigningIdentity {
public:
    static SigningIdentity generate();
    explicit SigningIdentity(std::string_view seed) : keys_(seed) {}

    std::string_view seed() const { return keys_.seed(); }
    /// Base64.
    std::string public_key() const;
    /// "mavo:" and 32 hexadecimal digits.
    std::string fingerprint() const;
    /// Signs exactly these bytes: any domain tag is the caller's to add.
    Signature sign(std::string_view message) const;

private:
    Ed25519KeyPair keys_;
};

/// None unless the text is the base64 of 32 bytes.
std::optional<std::string> public_key_fingerprint(std::string_view public_key);

struct SignatureError {
    enum class Kind : uint8_t { UnknownAlgorithm, Malformed, VerificationFailed };

    Kind kind = Kind::VerificationFailed;
    /// The algorithm that was named, or what is malformed.
    std::string detail;

    std::string message() const;
    /// The kind's name, and the quoted detail in parentheses.
    std::string debug_form() const;
};

Result<void, SignatureError> verify_ed25519_signature(const Signature& signature, std::string_view message);

/// `tag`, a zero byte and `data`, so that bytes signed or hashed for one purpose mean nothing for another.
std::string with_domain_tag(std::string_view tag, std::string_view data);

} // namespace mavo::artifact
