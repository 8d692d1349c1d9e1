#pragma once

#include "artifact/artifact.h"

#include <string>

namespace mavo::artifact {

/// The same facts for people and for programs.
struct Summary {
    /// Labelled lines.
    std::string text;
    Json json;
};

/// Reports without judging: a missing or mistyped field shows as empty. Only a template that does not load fails.
Result<Summary> summarize_artifact(const Artifact& artifact);

struct PlatDiff {
    /// By their recomputed hashes.
    bool identical;
    Summary summary;
};

PlatDiff diff_plats(const Json& a, const Json& b);

} // namespace mavo::artifact
