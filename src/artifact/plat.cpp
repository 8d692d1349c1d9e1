/*
 * Hashes, signs and verifies plats. The hash covers the plat without `plat_hash` and `sig`, and
 * the signature covers everything but `sig`, the hash included. Fields must therefore be complete
 * before hashing, and hashing comes before signing. PlatSigner obtains the identity up front and
 * later finishes a plat in that order, while verification takes the same steps apart again.
 */
#include "artifact/plat.h"

#include "artifact/key_store.h"
#include "base/blake3.h"
#include "base/json.h"
#include "base/text.h"
#include "base/url.h"

namespace mavo::artifact {

namespace {

// Leaving out `sig` gives the signer and the verifier the same bytes, whether or not a signature
// is already in place.
std::string signed_message(const Json& plat) {
    return with_domain_tag("mavo-plat-sig:v1", to_canonical_json(plat, {"sig"}));
}

PlatSigStatus malformed_sig(std::string_view fault) {
    return {.kind = PlatSigStatus::Kind::InvalidSignature,
            .error = {SignatureError::Kind::Malformed, fmt::format("inline `sig` {}", fault)}};
}

} // namespace

// Both left-out fields are added after hashing, so the hash can be recomputed from a finished
// plat.
std::string plat_hash(const Json& plat) {
    Blake3 hasher;
    hash_canonical_json(hasher, plat, {"plat_hash", "sig"});
    return hasher.hex();
}

// False means that a hash is there but differs. A hash that is absent or not a string is an error
// instead, so callers can tell the cases apart.
Result<bool> plat_hash_matches(const Json& plat) {
    if (const std::string* embedded = find_string(plat, "plat_hash"))
        return *embedded == plat_hash(plat);
    if (find_member(plat, "plat_hash"))
        return fail("plat JSON's `plat_hash` is not a string");
    return fail("plat JSON has no `plat_hash` field");
}

std::string describe_hash_mismatch(const Json& plat) {
    const std::string* embedded = find_string(plat, "plat_hash");
    return fmt::format("  embedded:   {}\n  recomputed: {}",
                       embedded ? escape_control_characters(*embedded) : "(unknown)", plat_hash(plat));
}

std::string digest_lineage_id(std::string_view url) {
    const auto parsed = Url::parse(url);
    // The first 32 hex digits are 128 bits of the hash. A URL that parses is hashed in its
    // normalized form, so spellings that differ only in the case of the host share a lineage. One
    // that does not parse is hashed as given.
    return "site:" + blake3_hex(parsed ? parsed->href() : url).substr(0, 32);
}

Result<> sign_plat(const SigningIdentity& identity, Json& plat) {
    // A stale hash means that the plat changed after it was hashed: signing it would vouch for bytes nobody checked.
    if (!find_member(plat, "plat_hash"))
        plat["plat_hash"] = plat_hash(plat);
    else if (!TRY(plat_hash_matches(plat)))
        return fail("plat_hash mismatch: embedded {}, recomputed {}",
                    escape_control_characters(*find_string(plat, "plat_hash")), plat_hash(plat));
    const Signature signature = identity.sign(signed_message(plat));
    // Replaces an earlier signature, if there is one.
    plat["sig"] = {
        {"alg", INLINE_SIGNATURE_ALGORITHM}, {"public_key", signature.public_key}, {"signature", signature.signature}};
    return {};
}

Result<PlatSigner> PlatSigner::prepare(const SigningOptions& options, Advice advice) {
    PlatSigner signer;
    signer.lineage_ = options.lineage;
    // Without an identity finish() still sets the hash, and the lineage if one was given, but adds
    // no signature. No key file is read or created.
    if (options.no_sign)
        return signer;

    const std::string path = options.key.value_or(DEFAULT_KEY_PATH);
    // Loading the key here brings out a key problem before there is a plat to finish.
    auto loaded = load_or_create_identity(path, env_key_passphrase(), env_key_plaintext_flag());
    if (!loaded) {
        const std::string_view hint =
            advice == Advice::Inline
                ? " (set MAVO_KEY_PASSPHRASE to encrypt, MAVO_KEY_PLAINTEXT=1 for a bare seed, or --no-sign)"
                : "\n  set MAVO_KEY_PASSPHRASE to encrypt the key at rest, or MAVO_KEY_PLAINTEXT=1 to store it "
                  "unencrypted, or pass --no-sign";
        return fail("failed to load or create signing identity at `{}`: identity: {}{}",
                    escape_control_characters(path), loaded.error().message, hint);
    }
    signer.identity_ = std::move(loaded->identity);
    signer.creation_notice_ = std::move(loaded->creation_notice);
    return signer;
}

void PlatSigner::finish(Json& plat, std::string_view entry_url) const {
    // Must come before the hash, which covers the lineage. An explicit lineage wins over the one
    // derived from the URL, and a plat with neither a lineage nor an identity gets no such field.
    if (lineage_ || identity_)
        plat["lineage"] = lineage_ ? *lineage_ : digest_lineage_id(entry_url);
    plat["plat_hash"] = plat_hash(plat);
    if (identity_) {
        // The hash was set a line above, so the plat cannot be refused.
        sign_plat(*identity_, plat).value();
    }
}

std::string PlatSigStatus::debug_form() const {
    switch (kind) {
    // `detail` holds the public key here and the algorithm found for WrongAlgorithm. Writing it as
    // JSON adds the quotes and escapes what needs it.
    case Kind::Valid: return fmt::format("Valid {{ public_key: {} }}", to_compact_json(Json(detail)));
    case Kind::Unsigned: return "Unsigned";
    case Kind::WrongAlgorithm: return fmt::format("WrongAlgorithm({})", to_compact_json(Json(detail)));
    case Kind::HashMismatch: return "HashMismatch";
    case Kind::InvalidSignature: return fmt::format("InvalidSignature({})", error.debug_form());
    }
    std::unreachable();
}

// The checks run from the outside in, and the first to fail decides the status. A plat whose
// content changed is thus reported as HashMismatch before its signature is looked at.
PlatSigStatus verify_inline_plat_signature(const Json& plat) {
    using enum PlatSigStatus::Kind;
    const Json* sig = find_member(plat, "sig");
    if (!sig)
        return {Unsigned};
    if (!sig->is_object())
        return malformed_sig("is not an object");
    if (const std::string* algorithm = find_string(*sig, "alg"); !algorithm || *algorithm != INLINE_SIGNATURE_ALGORITHM)
        return {WrongAlgorithm, algorithm ? *algorithm : ""};
    // A hash that is missing or not a string counts as a mismatch too.
    if (!plat_hash_matches(plat).value_or(false))
        return {HashMismatch};

    const std::string* public_key = find_string(*sig, "public_key");
    const std::string* signature = find_string(*sig, "signature");
    if (!public_key || !signature)
        return malformed_sig(public_key ? "missing `signature`" : "missing `public_key`");
    const auto verified =
        verify_ed25519_signature({std::string(SIGNATURE_ALGORITHM), *public_key, *signature}, signed_message(plat));
    if (!verified)
        return {.kind = InvalidSignature, .error = verified.error()};
    // Says that the plat fits the key it carries. Whose key that is remains for the caller to
    // settle.
    return {Valid, *public_key};
}

} // namespace mavo::artifact
