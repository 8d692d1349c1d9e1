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

/// Which of the two a summary is made in; the other member stays empty, since a text of the artifact that it shows
/// may be as long as the file.
enum class SummaryForm : uint8_t { Text, Json };

/// Reports without judging: a missing or mistyped field shows as empty. Only a template that does not load fails.
Result<Summary> summarize_artifact(const Artifact& artifact, SummaryForm form);

struct PlatDiff {
    /// By their recomputed hashes.
    bool identical;
    Summary summary;
};

PlatDiff diff_plats(const Json& a, const Json& b);

} // namespace mavo::artifact
