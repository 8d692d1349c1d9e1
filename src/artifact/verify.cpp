/*
 * Checks an artifact by its kind and gives back a line that identifies it, or a refusal, with an
 * optional notice beside either. Signed kinds have their signature verified first and their signer
 * judged after, by the rules of `trust.h`. Plats and sealed plats go through `judge_signer`, which
 * may pin the signer; receipts are held only to a named signer and an allowlist. Unsigned plats,
 * fingerprints and templates have no signer to judge, so `allow_unsigned` turns them away when one
 * was asked for.
 */
#include "artifact/verify.h"

#include "artifact/fingerprint.h"
#include "artifact/plat.h"
#include "artifact/receipt.h"
#include "artifact/sealed_plat.h"
#include "artifact/template.h"
#include "base/json_decoder.h"
#include "base/text.h"

namespace mavo::artifact {

namespace {

using enum Refusal;

// The enumerator's value is the index, so the texts must keep the order of `SignerStatus`:
// `FirstUsePinned` is 2 and gives "(first-use, pinned now)". A new status needs a text here, or
// the index runs past the array.
std::string_view status_text(SignerStatus status) {
    constexpr std::string_view TEXTS[] = {"(trusted)", "(pinned)", "(first-use, pinned now)",
                                          "(untracked — no lineage, TOFU skipped)"};
    return TEXTS[std::to_underlying(status)];
}

/// For a key whose signature has verified, and which is therefore well formed.
Signer signer_of(const std::string& public_key) {
    return {public_key, public_key_fingerprint(public_key).value_or("")};
}

// Serves a single verification. It borrows the artifact and the options, so both must outlive it,
// and the checks leave their warning in `notice_` for `run` to collect.
class Verifier {
public:
    Verifier(const Artifact& artifact, const VerifyOptions& options)
        : artifact_(artifact), options_(options), trust_(options.trust) {}

    // `verify` must finish before `notice_` is moved out, since it is what sets it. The notice
    // survives a refusal: a receipt with a bad signature can still carry the warning about a
    // missing allowlist.
    Verdict run() {
        auto outcome = verify();
        return {std::move(outcome), std::move(notice_)};
    }

private:
    Checked<std::string> verify() {
        switch (artifact_.kind) {
        case ArtifactKind::Plat: return verify_plat();
        case ArtifactKind::SealedPlat: return verify_sealed_plat();
        case ArtifactKind::Receipt: return verify_receipt();
        case ArtifactKind::Fingerprint: return verify_fingerprint();
        case ArtifactKind::Template: return verify_template();
        }
        // Each case returns, so a new `ArtifactKind` needs a case of its own: reaching this line
        // is undefined behaviour.
        std::unreachable();
    }

    Checked<std::string> verify_plat() {
        using Kind = PlatSigStatus::Kind;
        const Json& plat = artifact_.value;
        // For a plat without a valid signature, an error while checking the hash counts as a
        // mismatch too.
        const PlatSigStatus status = verify_inline_plat_signature(plat);
        // A false hash is reported before any fault of the signature, and a valid signature has ruled one out.
        if (status.kind != Kind::Valid && !plat_hash_matches(plat).value_or(false))
            return fail(Invalid, "MISMATCH\n{}", describe_hash_mismatch(plat));

        // What `detail` holds depends on the kind: the signer's public key for `Valid`, the
        // algorithm tag found for `WrongAlgorithm`.
        switch (status.kind) {
        case Kind::Valid: return judge_signer(plat, status.detail);
        case Kind::Unsigned:
            // Comes before the warning is set, so a plat refused for lacking a signer carries no
            // notice.
            TRY(allow_unsigned());
            notice_ = "warning: plat is unsigned — integrity verified, authenticity unknown (signed plats are the "
                      "default; this plat predates signing or was produced with --no-sign)";
            // Dereferenced without a test, so it relies on the hash check above to let through
            // only plats that have a `plat_hash` string.
            return *find_string(plat, "plat_hash");
        case Kind::WrongAlgorithm:
            return fail(Unusable, "WRONG ALGORITHM: inline `sig.alg` is `{}`, this binary only knows `{}`.",
                        escape_control_characters(status.detail), INLINE_SIGNATURE_ALGORITHM);
        // The plat's own hash has held by now, so it is the signature that disagrees with the
        // body.
        case Kind::HashMismatch:
            return fail(Invalid, "INVALID: inline signature does not cover this body (hash mismatch)");
        case Kind::InvalidSignature:
            return fail(Invalid, "INVALID: inline signature does not verify: {}", status.error.message());
        }
        std::unreachable();
    }

    Checked<std::string> verify_sealed_plat() {
        TRY(check_timestamp());
        const auto envelope = parse_sealed_plat(artifact_.value);
        if (!envelope) {
            return fail(Unusable,
                        "not a sealed envelope: {}\nexpected JSON with `alg`, `content`, and `signature` fields.",
                        envelope.error().message);
        }
        // Must come before `judge_signer`, which may write the key to the pin store: a key whose
        // signature has not verified must not get there. The lineage and the hash are then read
        // from the sealed content, not from the envelope.
        TRY(verify_sealed_envelope(*envelope));
        return judge_signer(*envelope->content, envelope->signature.public_key);
    }

    // Unlike `check_signer_pin`, this applies a named signer and an allowlist together: with both
    // configured, the signer has to pass both. Pins play no part, so with neither configured a
    // good signature passes with a warning.
    Checked<std::string> verify_receipt() {
        TRY(check_timestamp());
        std::optional<Allowlist> allowlist;
        // Loaded before the receipt is looked at, so an unusable or empty allowlist is reported
        // ahead of any fault of the receipt.
        if (const auto path = trust_.allowlist_path()) {
            allowlist = TRY(load_trusted_keys(*path));
        } else if (!trust_.names_signer()) {
            notice_ = "warning: no pubkey allowlist configured (pass --trusted-keys PATH or set MAVO_TRUSTED_KEYS to "
                      "bind receipts to a known signer; verifying signatures without identity)";
        }
        const Signer signer = TRY(check_receipt_signature());
        TRY(check_named_signer(signer, trust_));
        if (allowlist)
            TRY(check_allowlist(signer, *allowlist));
        return signer.public_key;
    }

    // Verifies the signature over bytes rebuilt from the parsed receipt, so the file's layout does
    // not matter. The mode is tested first, which refuses a live receipt however well it is
    // signed.
    Checked<Signer> check_receipt_signature() const {
        const Receipt receipt = TRY(or_refuse(read_receipt(artifact_.value), Unusable, "not a valid Receipt JSON: "));
        if (receipt.mode == ReceiptMode::Live) {
            return fail(Invalid,
                        "INVALID: receipt `mode: live` is not replay-safe — only `deterministic` and `recording` "
                        "receipts can be verified (live runs use wall-clock time and real network, so the "
                        "signature has no replay value)");
        }
        if (!receipt.signature)
            return fail(Unusable, "MISSING: receipt has no `signature` field");
        // A receipt without a tag is treated as one that carries `RECEIPT_CANON`; only a different
        // tag is refused.
        if (receipt.canon && *receipt.canon != RECEIPT_CANON)
            return fail(Invalid, "INVALID: unsupported canonicalization tag `{}`",
                        escape_control_characters(*receipt.canon));
        if (const auto verified = verify_ed25519_signature(*receipt.signature, receipt_canonical_bytes(receipt));
            !verified)
            return fail(Invalid, "INVALID: {}", verified.error().message());
        return signer_of(receipt.signature->public_key);
    }

    Checked<std::string> verify_fingerprint() const {
        const auto fingerprint = TRY(or_refuse(from_json<TraceFingerprint>(artifact_.value), Unusable,
                                               "MALFORMED: not a valid fingerprint JSON: "));
        // Only `Valid` leaves the switch. This shows that the file agrees with itself and says
        // nothing of who made it, hence `allow_unsigned` afterwards.
        switch (compute_trace_fingerprint(fingerprint)) {
        case FingerprintCheck::Valid: break;
        case FingerprintCheck::Mismatch:
            return fail(Invalid, "INVALID: recompute disagrees — file was modified after creation");
        case FingerprintCheck::WrongAlgorithm:
            return fail(Invalid, "INVALID: unknown algorithm tag `{}` (this build supports only `{}`)",
                        escape_control_characters(fingerprint.algorithm), FINGERPRINT_ALGORITHM);
        case FingerprintCheck::Malformed: return fail(Unusable, "MALFORMED: {}", MALFORMED_FINGERPRINT_REASON);
        }
        TRY(allow_unsigned());
        return fmt::format("{} {}", fingerprint.algorithm, fingerprint.trace_id);
    }

    // Works from the artifact's text and not its parsed value. Any failure to load is `Invalid`;
    // unlike the other kinds, nothing here is reported as `Unusable`.
    Checked<std::string> verify_template() const {
        const TemplateDoc doc = TRY(or_refuse(load_template(artifact_.text), Invalid, "INVALID: "));
        TRY(allow_unsigned());
        return fmt::format("{} ({} v{})", doc.template_hash, escape_control_characters(doc.id),
                           escape_control_characters(doc.version));
    }

    // Call it only after the signature has verified, and with a plat whose `plat_hash` is a
    // string, as that is dereferenced without a test. A refusal returns before `notice_` is set.
    Checked<std::string> judge_signer(const Json& plat, const std::string& public_key) {
        const Signer signer = signer_of(public_key);
        // `find_string` gives null for a plat without a lineage, which comes out as `Untracked`.
        auto decision = TRY(check_signer_pin(signer, find_string(plat, "lineage"), trust_, kind_label(artifact_.kind)));
        notice_ = std::move(decision.notice);
        return fmt::format("{} signer {} {}", *find_string(plat, "plat_hash"), signer.fingerprint,
                           status_text(decision.status));
    }

    /// Whoever asks for a signer must not be satisfied by a file that has none. The allowlist of the environment was
    /// not named for this one file, so it applies only to plats, which could have been signed.
    Checked<> allow_unsigned() const {
        // Only whether a path is configured matters here; the list is not opened. With just
        // MAVO_TRUSTED_KEYS set, an unsigned plat is refused and a template passes, while
        // `trusted_keys` refuses both.
        const auto allowlist = artifact_.kind == ArtifactKind::Plat ? trust_.allowlist_path() : trust_.trusted_keys;
        if (trust_.names_signer() || allowlist)
            return fail(Invalid, "INVALID: a signer is required but this {} is unsigned", kind_label(artifact_.kind));
        return {};
    }

    Checked<> check_timestamp() const {
        if (!options_.require_tsa)
            return {};
        return fail(
            Unusable,
            "TSA verification not yet implemented in this build (--require-tsa). Ships in a follow-up release.");
    }

    const Artifact& artifact_;
    const VerifyOptions& options_;
    const TrustOptions& trust_;
    std::optional<std::string> notice_;
};

} // namespace

Verdict verify_artifact(const Artifact& artifact, const VerifyOptions& options) {
    return Verifier(artifact, options).run();
}

} // namespace mavo::artifact
