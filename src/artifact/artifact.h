#pragma once

#include "base/json.h"

#include <string>
#include <string_view>

namespace mavo::artifact {

/// Page JSON may be nested as deep as the default limit allows, and lies a few levels down in a plat.
inline constexpr size_t ARTIFACT_DEPTH_LIMIT = 512;

/// What the values of an artifact, or of the keys and pins that its verification reads, may hold, for a text of that
/// size: a small multiple of it, so that no shape of text takes much more than its size to read, and room enough for
/// any small one.
constexpr size_t artifact_memory_limit(size_t text_size) {
    return (size_t{128} << 20) + 3 * text_size;
}

enum class ArtifactKind : uint8_t { Plat, SealedPlat, Receipt, Fingerprint, Template };

/// Goes by the top-level keys alone.
Result<ArtifactKind> detect_artifact_kind(const Json& value);

/// What output calls the kind, such as "sealed-plat".
std::string_view kind_label(ArtifactKind kind);

/// A file that has been recognised, and not yet checked.
struct Artifact {
    /// For a template, which is loaded from its text; empty for the other kinds, which are read from their value
    /// alone, so that the file is not held twice.
    std::string text;
    Json value;
    ArtifactKind kind;
    /// Of the file's text.
    size_t size = 0;
};

} // namespace mavo::artifact
