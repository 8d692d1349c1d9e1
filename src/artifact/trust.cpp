/*
 * Turns a signer and the trust options into a decision or a refusal. `check_signer_pin` picks one
 * source of trust and lets it decide, while `check_named_signer` and `check_allowlist` can also be
 * called alone by code that does no pinning. `Refusal::Unusable` stands for a file or pin store
 * that could not be used, `Refusal::Invalid` for a check that went against the signer. The pin
 * store is the only lasting state, and it is touched only when no signer is named and no allowlist
 * is configured.
 */
#include "artifact/trust.h"

#include "artifact/artifact.h"
#include "artifact/signature.h"
#include "base/environment.h"
#include "base/json.h"
#include "base/text.h"

namespace mavo::artifact {

namespace {

// Trims the file's text, so a trailing line break does no harm, and computes the fingerprint at
// once, so that a malformed key is refused as unusable here instead of showing up later as a
// mismatch.
Checked<Signer> read_signer_key(const std::string& path) {
    const std::string text = TRY(
        or_refuse(read_text_file(path), Refusal::Unusable,
                  fmt::format("--signer-key: failed to read signer-key file `{}`: ", escape_control_characters(path))));
    const std::string public_key(trim(text));
    const auto fingerprint = public_key_fingerprint(public_key);
    if (!fingerprint) {
        return fail(Refusal::Unusable,
                    "--signer-key: `{}` is not a base64-encoded 32-byte Ed25519 public key (expected the `public_key` "
                    "value `mavo identity show` prints)",
                    escape_control_characters(path));
    }
    return Signer{public_key, *fingerprint};
}

// Reports fingerprints even where whole keys were compared, so both ways of naming a signer fail
// with the same message.
std::unexpected<ErrorOf<Refusal>> unexpected_signer(std::string_view expected, const Signer& signer) {
    return fail(Refusal::Invalid, "EXPECTED SIGNER {}, GOT {}", expected, signer.fingerprint);
}

// Errors come back without the file's name, which `load_trusted_keys` puts in front. Entries are
// not checked to be well-formed keys: a string that is none is kept and simply matches no signer.
Result<Allowlist> parse_allowlist(std::string_view text) {
    const Json document =
        TRY(with_prefix("not valid JSON: ", parse_json_with_unique_keys(text, DEFAULT_JSON_DEPTH_LIMIT,
                                                                        artifact_memory_limit(text.size()))));
    // Null for an object without "keys"; any other document, even a bare number, goes on to the
    // array test below.
    const Json* entries = document.is_object() ? find_member(document, "keys") : &document;
    if (!entries || !entries->is_array())
        return fail(R"(expected an array of base64 pubkey strings, or `{{"keys": [...]}}` object)");
    Allowlist keys;
    for (const Json& entry : *entries) {
        // Each earlier entry has added one key, so `keys.size()` is the index of the current one:
        // in `["a", 5]` the number is reported as entry [1].
        if (!entry.is_string())
            return fail("entry [{}] is not a string", keys.size());
        const std::string_view key = trim(entry.get_ref<const std::string&>());
        if (key.empty())
            return fail("entry [{}] is an empty string", keys.size());
        keys.emplace_back(key);
    }
    return keys;
}

// Called when a lookup found no pin, but another process may write one before this call does.
// `ExistingPin::Keep` leaves such a pin alone, and the store answers with the fingerprint it now
// holds.
Checked<SignerDecision> pin_on_first_use(const std::string& store, const std::string& lineage, const Signer& signer) {
    const std::string pinned = TRY(or_refuse(pin_signer(store, lineage, signer, ExistingPin::Keep), Refusal::Unusable,
                                             "INVALID: failed to pin signer: "));
    // Two first runs with signers A and B can both find no pin. If A writes first, B gets A's
    // fingerprint back and is refused. If both carry the same signer, both succeed.
    if (pinned != signer.fingerprint) {
        return fail(
            Refusal::Invalid,
            "lineage `{}` was pinned to {} by a concurrent verify (this one carries {}) — refusing to clobber it",
            escape_control_characters(lineage), escape_control_characters(pinned), signer.fingerprint);
    }
    return SignerDecision{SignerStatus::FirstUsePinned,
                          fmt::format("note: first contact for lineage {}; pinned signer {} (TOFU — a later signer "
                                      "change for this lineage will fail until you --accept-new-signer)",
                                      escape_control_characters(lineage), signer.fingerprint)};
}

// Pins hold fingerprints, not keys. A matching pin passes with neither a write nor a notice, and a
// mismatch without `accept_new_signer` leaves the store as it was. That option changes nothing for
// a lineage that is unpinned or already matches.
Checked<SignerDecision> check_lineage(const Signer& signer, const std::string& lineage, const TrustOptions& options,
                                      std::string_view label) {
    const std::string store = options.known_signers.value_or(DEFAULT_PIN_STORE_PATH);
    const auto pinned = TRY(or_refuse(find_pin(store, lineage), Refusal::Unusable, "INVALID: "));
    if (!pinned)
        return pin_on_first_use(store, lineage, signer);
    if (*pinned == signer.fingerprint)
        return SignerDecision{SignerStatus::Pinned};
    if (!options.accept_new_signer) {
        return fail(
            Refusal::Invalid,
            "SIGNER MISMATCH: lineage {} was pinned to {}, this {} is signed by {} — refusing (run `mavo verify "
            "--accept-new-signer` to re-pin, or --signer-key to check against a known key)",
            escape_control_characters(lineage), escape_control_characters(*pinned), label, signer.fingerprint);
    }
    // The write comes before the decision, so a store that cannot be updated refuses the artifact.
    // `pinned` still holds the old fingerprint for the notice.
    TRY(or_refuse(pin_signer(store, lineage, signer, ExistingPin::Replace), Refusal::Unusable,
                  "INVALID: failed to re-pin signer: "));
    return SignerDecision{SignerStatus::Pinned,
                          fmt::format("note: re-pinned lineage {} from {} to {} (--accept-new-signer)",
                                      escape_control_characters(lineage), escape_control_characters(*pinned),
                                      signer.fingerprint)};
}

} // namespace

// An option that is set wins as it stands, without trimming. A blank variable counts as unset, so
// " " gives no path, while " keys.json " gives "keys.json".
std::optional<std::string> TrustOptions::allowlist_path() const {
    if (trusted_keys)
        return trusted_keys;
    const std::string value = environment_variable("MAVO_TRUSTED_KEYS").value_or("");
    if (!is_valid_utf8(value) || trim(value).empty())
        return std::nullopt;
    return std::string(trim(value));
}

// When both options are set, only `signer_key` counts: `expect_signer` is not consulted, even if
// the key file cannot be read.
Checked<> check_named_signer(const Signer& signer, const TrustOptions& options) {
    if (options.signer_key) {
        // Compares base64 text, which is why `read_signer_key` has to trim what it reads.
        if (const Signer expected = TRY(read_signer_key(*options.signer_key)); expected.public_key != signer.public_key)
            return unexpected_signer(expected.fingerprint, signer);
    } else if (options.expect_signer && *options.expect_signer != signer.fingerprint) {
        return unexpected_signer(*options.expect_signer, signer);
    }
    return {};
}

Checked<Allowlist> load_trusted_keys(const std::string& path) {
    const std::string name = fmt::format("trusted-keys file `{}`", escape_control_characters(path));
    const std::string text =
        TRY(or_refuse(read_text_file(path), Refusal::Unusable, fmt::format("failed to read {}: ", name)));
    Allowlist keys = TRY(or_refuse(parse_allowlist(text), Refusal::Unusable, name + " is malformed: "));
    // Both `[]` and `{"keys": []}` end here, with a message that points at the file and not at the
    // signer.
    if (keys.empty())
        return fail(Refusal::Invalid, "INVALID: trusted-keys file contains zero entries — no signer can be trusted");
    return keys;
}

// Matches the base64 text of the whole key exactly, so the list must hold public keys and not
// fingerprints.
Checked<> check_allowlist(const Signer& signer, const Allowlist& allowlist) {
    if (std::ranges::find(allowlist, signer.public_key) == allowlist.end())
        return fail(Refusal::Invalid, "INVALID: signing pubkey `{}` is not in the trusted-keys allowlist",
                    escape_control_characters(signer.public_key));
    return {};
}

// The first source present is final: a refusal by a named signer or an allowlist is not retried
// against the next one, and an allowlist that fails to load does not fall back to pins.
Checked<SignerDecision> check_signer_pin(const Signer& signer, const std::string* lineage, const TrustOptions& options,
                                         std::string_view label) {
    if (options.names_signer()) {
        TRY(check_named_signer(signer, options));
        return SignerDecision{SignerStatus::Trusted};
    }
    if (const auto path = options.allowlist_path()) {
        const Allowlist allowlist = TRY(load_trusted_keys(*path));
        TRY(check_allowlist(signer, allowlist));
        return SignerDecision{SignerStatus::Trusted};
    }
    if (lineage)
        return check_lineage(signer, *lineage, options, label);
    // Without a lineage there is nothing to file a pin under, so the artifact passes with a
    // warning and the store stays untouched.
    return SignerDecision{SignerStatus::Untracked,
                          fmt::format("warning: signed {} has no `lineage` — cannot pin its signer (TOFU is keyed by "
                                      "lineage); integrity + signature verified, authenticity untracked. Pass "
                                      "--expect-signer or --signer-key to bind it to a known key.",
                                      label)};
}

} // namespace mavo::artifact
