#pragma once

#include "artifact/pin_store.h"
#include "artifact/refusal.h"

#include <optional>
#include <string>
#include <vector>

// Whether the key behind a good signature is one to believe.
namespace mavo::artifact {

struct TrustOptions {
    /// The path of a file that holds the signer's public key.
    std::optional<std::string> signer_key;
    /// The signer's fingerprint.
    std::optional<std::string> expect_signer;
    /// The path of the allowlist; without it, MAVO_TRUSTED_KEYS may name one.
    std::optional<std::string> trusted_keys;
    /// The path of the pin store, when it is not the default.
    std::optional<std::string> known_signers;
    bool accept_new_signer = false;

    bool names_signer() const { return signer_key || expect_signer; }
    std::optional<std::string> allowlist_path() const;
};

/// Holds the signer to `signer_key`, else to `expect_signer`. With neither, anyone passes.
Checked<> check_named_signer(const Signer& signer, const TrustOptions& options);

/// Public keys in base64.
using Allowlist = std::vector<std::string>;

/// Refuses a list that is empty.
Checked<Allowlist> load_trusted_keys(const std::string& path);
Checked<> check_allowlist(const Signer& signer, const Allowlist& allowlist);

enum class SignerStatus : uint8_t { Trusted, Pinned, FirstUsePinned, Untracked };

struct SignerDecision {
    SignerStatus status;
    /// A note or a warning for the user.
    std::optional<std::string> notice;
};

/// Goes by the first that there is of a named signer, an allowlist and the lineage's pin, which is made on first use.
/// `label` is what messages call the artifact.
Checked<SignerDecision> check_signer_pin(const Signer& signer, const std::string* lineage, const TrustOptions& options,
                                         std::string_view label);

} // namespace mavo::artifact
