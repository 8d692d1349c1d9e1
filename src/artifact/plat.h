#pragma once

#include "artifact/signature.h"

#include <optional>
#include <string>
#include <string_view>

// The hash, the lineage and the inline signature of a plat, which is a JSON object.
namespace mavo::artifact {

inline constexpr std::string_view INLINE_SIGNATURE_ALGORITHM = "mavo-plat-sig/v1+ed25519";

/// The BLAKE3 of the canonical plat without "plat_hash" and "sig", in hexadecimal.
std::string plat_hash(const Json& plat);

/// Whether the plat's "plat_hash" is that. Fails when it has none to compare.
Result<bool> plat_hash_matches(const Json& plat);

/// Two indented lines that set the hash a plat claims against the one it has.
std::string describe_hash_mismatch(const Json& plat);

/// The default lineage: "site:" and 32 hexadecimal digits that depend on the whole normalised URL.
std::string digest_lineage_id(std::string_view url);

/// Adds "plat_hash" when the plat has none, then "sig", which covers everything else. Refuses a plat whose
/// "plat_hash" is no string or not its hash.
Result<> sign_plat(const SigningIdentity& identity, Json& plat);

struct SigningOptions {
    std::optional<std::string> lineage;
    /// The path of the identity key file, when it is not the default.
    std::optional<std::string> key;
    bool no_sign = false;
};

/// Finishes plats as the signing options ask. All that can fail happens in `prepare`, so that a caller can find out
/// before it does anything that needs a record.
class PlatSigner {
public:
    /// Where the failure to load or create the identity tells what to set: in parentheses after the error, or on a
    /// line of its own below it, as `run` has it.
    enum class Advice : uint8_t { Inline, OwnLine };

    /// Unless signing is off, loads the identity key or creates it as the environment allows.
    static Result<PlatSigner> prepare(const SigningOptions& options, Advice advice = Advice::Inline);

    /// What to tell the user when `prepare` has created the key.
    const std::optional<std::string>& creation_notice() const { return creation_notice_; }

    /// Adds "lineage" (the given one or, when signing, that of `entry_url`), then "plat_hash", and when signing "sig".
    /// The plat need not have been hashed before.
    void finish(Json& plat, std::string_view entry_url) const;

private:
    std::optional<std::string> lineage_;
    std::optional<SigningIdentity> identity_;
    std::optional<std::string> creation_notice_;
};

struct PlatSigStatus {
    enum class Kind : uint8_t { Valid, Unsigned, WrongAlgorithm, HashMismatch, InvalidSignature };

    Kind kind;
    /// The public key of a valid signature, or the wrong algorithm.
    std::string detail;
    /// Why the signature is invalid.
    SignatureError error;

    /// The kind's name and what it carries, as in `InvalidSignature(VerificationFailed)`.
    std::string debug_form() const;
};

/// `Valid` implies that "plat_hash" matches. It says nothing of whether the signer is to be trusted.
PlatSigStatus verify_inline_plat_signature(const Json& plat);

} // namespace mavo::artifact
