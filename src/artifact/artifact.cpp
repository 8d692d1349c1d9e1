/*
 * Tells which kind of artifact a JSON object is from its distinguishing keys, tested in a fixed
 * order, and names the kinds for output.
 */
#include "artifact/artifact.h"

#include "artifact/template.h"

namespace mavo::artifact {

Result<ArtifactKind> detect_artifact_kind(const Json& value) {
    if (!value.is_object())
        return fail("artifact root is not a JSON object");
    if (const std::string* schema = find_string(value, "schema"); schema && *schema == TEMPLATE_SCHEMA)
        return ArtifactKind::Template;
    // Tested before `plat_hash`, so an object with both keys is a receipt.
    if (value.contains("trace_hash"))
        return ArtifactKind::Receipt;
    if (value.contains("trace_id") && value.contains("site_id"))
        return ArtifactKind::Fingerprint;
    // Unlike the presence tests above, this one needs a string.
    if (find_string(value, "plat_hash"))
        return ArtifactKind::Plat;
    if (value.contains("alg") && value.contains("content"))
        return ArtifactKind::SealedPlat;
    return fail(
        "unrecognized artifact: expected a mavo plat, sealed plat, receipt, action-hash fingerprint, or template");
}

std::string_view kind_label(ArtifactKind kind) {
    // In the order of ArtifactKind, whose value is the index.
    constexpr std::string_view LABELS[] = {"plat", "sealed-plat", "receipt", "action-hash", "template"};
    return LABELS[std::to_underlying(kind)];
}

} // namespace mavo::artifact
