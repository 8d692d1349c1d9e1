#pragma once

#include "artifact/artifact.h"
#include "artifact/trust.h"

#include <optional>
#include <string>

namespace mavo::artifact {

struct VerifyOptions {
    TrustOptions trust;
    /// Timestamps cannot be checked yet, so this refuses every receipt and sealed plat.
    bool require_tsa = false;
};

struct Verdict {
    /// What identifies an artifact that holds, and its signer.
    Checked<std::string> outcome;
    /// A note or a warning for the user, whatever the outcome.
    std::optional<std::string> notice;
};

/// Runs the checks of the artifact's kind. Those of a plat or a sealed plat may write the pin store.
Verdict verify_artifact(const Artifact& artifact, const VerifyOptions& options);

} // namespace mavo::artifact
