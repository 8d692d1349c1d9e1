#pragma once

#include "artifact/refusal.h"
#include "artifact/signature.h"

#include <string>

namespace mavo::artifact {

/// A plat in an envelope with a detached signature.
struct SealedPlat {
    std::string alg;
    /// Points into the value that the envelope was made or read from: plats are too large to copy.
    const Json* content = nullptr;
    Signature signature;
};

/// Refuses a plat whose "plat_hash" is false.
Result<SealedPlat> seal_plat(const SigningIdentity& identity, const Json& plat);

/// Compact JSON.
std::string write_sealed_plat(const SealedPlat& envelope);

/// Checks the shape alone.
Result<SealedPlat> parse_sealed_plat(const Json& value);

/// Checks the algorithm, the content's hash and the signature, against whichever key the envelope carries.
Checked<> verify_sealed_envelope(const SealedPlat& envelope);

} // namespace mavo::artifact
