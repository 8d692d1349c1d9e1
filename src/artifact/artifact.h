#pragma once

#include "base/json.h"

#include <string>
#include <string_view>

namespace mavo::artifact {

/// Page JSON may be nested as deep as the default limit allows, and lies a few levels down in a plat.
inline constexpr size_t ARTIFACT_DEPTH_LIMIT = 512;

enum class ArtifactKind : uint8_t { Plat, SealedPlat, Receipt, Fingerprint, Template };

/// Goes by the top-level keys alone.
Result<ArtifactKind> detect_artifact_kind(const Json& value);

/// What output calls the kind, such as "sealed-plat".
std::string_view kind_label(ArtifactKind kind);

/// A file that has been recognised, and not yet checked.
struct Artifact {
    std::string text;
    Json value;
    ArtifactKind kind;
};

} // namespace mavo::artifact
