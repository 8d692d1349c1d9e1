#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>

// The file that remembers, for each lineage, who was first seen to sign it. A missing file is an empty store, and a
// malformed one is never overwritten.
namespace mavo::artifact {

inline constexpr const char* DEFAULT_PIN_STORE_PATH = "mavo-local-data/known_signers.json";

struct Signer {
    /// Base64.
    std::string public_key;
    std::string fingerprint;
};

/// The fingerprint that the lineage is pinned to.
Result<std::optional<std::string>> find_pin(const std::string& store, const std::string& lineage);

enum class ExistingPin : uint8_t { Keep, Replace };

/// Pins the lineage and gives the fingerprint that it is then pinned to, which is another's if that pin was there and
/// kept. Processes take turns at this, so none drops the pins of another.
Result<std::string> pin_signer(const std::string& store, const std::string& lineage, const Signer& signer,
                               ExistingPin existing);

} // namespace mavo::artifact
