// JSON and the artifact readers: the reader itself, each reader of a plan, plat, sealed plat, receipt, trace,
// fingerprint and template, and what `info` and `verify` make of a file of any kind.

#include "artifact/artifact.h"

#include "artifact/action.h"
#include "artifact/fingerprint.h"
#include "artifact/plat.h"
#include "artifact/primitive.h"
#include "artifact/receipt.h"
#include "artifact/sealed_plat.h"
#include "artifact/stamp_input.h"
#include "artifact/summary.h"
#include "artifact/template.h"
#include "artifact/verify.h"
#include "base/json.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mavo;
    using namespace mavo::artifact;
    const std::string_view text = fuzz::as_text(data, size);

    (void)parse_json_as_written(text);
    (void)parse_json_outline(text);
    (void)parse_json_prefix(text);
    (void)load_template(text);

    auto parsed = parse_json(text, ARTIFACT_DEPTH_LIMIT);
    if (!parsed)
        return 0;
    const Json& value = *parsed;
    (void)to_canonical_json(value);
    (void)to_pretty_json(value);

    (void)parse_actions(value);
    (void)load_stamp_input(value);
    (void)read_receipt(value);
    (void)parse_sealed_plat(value);
    (void)plat_hash_matches(value);
    TraceFingerprint fingerprint;
    (void)decode_json(value, fingerprint);
    PrimitiveOp op;
    (void)decode_json(value, op);
    if (value.is_array()) {
        for (const Json& item : value) {
            PrimitiveOp step;
            (void)decode_json(item, step);
        }
    }

    auto kind = detect_artifact_kind(value);
    if (!kind)
        return 0;
    const Artifact artifact{.text = std::string(text), .value = value, .kind = *kind, .size = text.size()};
    (void)summarize_artifact(artifact, SummaryForm::Text);
    (void)summarize_artifact(artifact, SummaryForm::Json);
    if (kind == ArtifactKind::Plat || kind == ArtifactKind::SealedPlat)
        (void)diff_plats(value, value);
    // A named signer decides on its own, so no pin store is read or written; a receipt still reads the allowlist that
    // MAVO_TRUSTED_KEYS names, where the run's environment sets it.
    const VerifyOptions options{.trust = {.expect_signer = "fuzz"}};
    (void)verify_artifact(artifact, options);
    return 0;
}
