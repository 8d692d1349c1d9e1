/*
 * Puts a plat into an envelope with a detached signature, and checks such envelopes. One side
 * calls `seal_plat` and then `write_sealed_plat`; the other calls `parse_sealed_plat`, which looks
 * at the shape, and then `verify_sealed_envelope`. Both sides get the signed bytes from
 * `signed_message`, so they cannot drift apart. The envelope borrows its content, so the JSON it
 * points into must outlive it.
 */
#include "artifact/sealed_plat.h"

#include "artifact/plat.h"
#include "base/json.h"
#include "base/json_decoder.h"
#include "base/text.h"

namespace mavo::artifact {

namespace {

constexpr std::string_view ENVELOPE_ALGORITHM = "mavo-plat/v1+ed25519";

// Leaves out "plat_hash" and "sig", so adding either to a plat does not change the message. The
// hash claim is thus not covered by the signature, which is why sealing and verifying each compare
// it separately.
std::string signed_message(const Json& plat) {
    return with_domain_tag("mavo-plat/v1", to_canonical_json(plat, {"plat_hash", "sig"}));
}

} // namespace

Result<SealedPlat> seal_plat(const SigningIdentity& identity, const Json& plat) {
    // A plat without a hash to compare makes `plat_hash_matches` fail, and `value_or` turns that
    // into a refusal too.
    if (!plat_hash_matches(plat).value_or(false)) {
        return fail("input plat_hash does not match its content; refusing to sign a body whose hash claim is already "
                    "false\n{}\n  run `mavo verify` on the input to see details, or strip the stale `plat_hash` and "
                    "try again",
                    describe_hash_mismatch(plat));
    }
    // Keeps the address of the caller's plat, so a temporary must not be passed if the envelope is
    // used later.
    return SealedPlat{std::string(ENVELOPE_ALGORITHM), &plat, identity.sign(signed_message(plat))};
}

std::string write_sealed_plat(const SealedPlat& envelope) {
    // The three parts are serialised separately, which avoids copying the plat into an enclosing
    // object. Doubled braces are literal ones to `fmt`.
    return fmt::format(R"({{"alg":{},"content":{},"signature":{}}})", to_compact_json(Json(envelope.alg)),
                       to_compact_json(*envelope.content), to_compact_json(signature_to_json(envelope.signature)));
}

Result<SealedPlat> parse_sealed_plat(const Json& value) {
    SealedPlat envelope;
    // Stores the address of the member instead of decoding it. As "content" is required, the
    // pointer is set whenever parsing succeeds.
    const auto point_at_content = [&](const Json& content) -> Result<> {
        envelope.content = &content;
        return {};
    };
    TRY(decode_record(value, {"struct SealedPlat"},
                      {required_field("alg", envelope.alg),
                       {.key = "content", .required = true, .read = point_at_content},
                       required_field("signature", envelope.signature)}));
    return envelope;
}

Checked<> verify_sealed_envelope(const SealedPlat& envelope) {
    // Comes first, since under another algorithm the checks below would mean nothing; hence
    // `Unusable` and not `Invalid`. The name comes from the input, so its control characters are
    // escaped for display.
    if (envelope.alg != ENVELOPE_ALGORITHM) {
        return fail(Refusal::Unusable, "WRONG ALGORITHM: envelope carries `{}`, this binary only knows `{}`.",
                    escape_control_characters(envelope.alg), ENVELOPE_ALGORITHM);
    }
    if (!plat_hash_matches(*envelope.content).value_or(false)) {
        return fail(Refusal::Invalid, "INVALID: content `plat_hash` does not match recomputed BLAKE3\n{}",
                    describe_hash_mismatch(*envelope.content));
    }
    if (const auto verified = verify_ed25519_signature(envelope.signature, signed_message(*envelope.content));
        !verified)
        return fail(Refusal::Invalid, "INVALID: signature does not verify: {}", verified.error().message());
    return {};
}

} // namespace mavo::artifact
