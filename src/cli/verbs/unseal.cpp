/*
 * Checks a sealed plat envelope and prints either a JSON status line or the plat inside it. The
 * argument loop collects one file and the flag, the file is read and its kind detected, and just
 * the sealed kind goes on to parsing and then verification. The other kinds end in a usage error
 * that names what was given. The body is printed after verification has succeeded, so a verb
 * further down the pipe gets no body from a refused envelope.
 */
#include "artifact/sealed_plat.h"
#include "base/text.h"
#include "cli/artifact_input.h"
#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

namespace {

using artifact::ArtifactKind;

constexpr std::string_view USAGE = R"(usage: mavo unseal <file> [--extract]

Verify a sealed plat envelope. With --extract, also emit the inner
plat body to stdout for piping into another verb.)";

ExitCode unseal(const std::string& file, const Json& value, bool extract) {
    const auto envelope =
        TRY(or_report(artifact::parse_sealed_plat(value), ExitCode::Usage,
                      fmt::format("`{}` looked sealed but failed to parse: ", escape_control_characters(file))));
    if (const auto checked = verify_sealed_envelope(envelope); !checked)
        return report_refusal(checked.error());
    const Json status = {{"alg", envelope.alg},
                         {"plat_hash", envelope.content->at("plat_hash")},
                         {"public_key", envelope.signature.public_key},
                         {"status", "valid"}};
    // The body replaces the status instead of following it, so stdout holds a single JSON value
    // either way.
    print_json_line(extract ? *envelope.content : status);
    return ExitCode::Success;
}

} // namespace

ExitCode cmd_unseal(Args args) {
    std::optional<std::string> file;
    bool extract = false;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--extract"))
            extract = true;
        else
            TRY(take_single_file(words, USAGE, file));
    }
    if (!file)
        return usage_error("{}", USAGE);

    const auto input = TRY(read_artifact_file(*file));
    switch (input.kind) {
    case ArtifactKind::SealedPlat: return unseal(*file, input.value, extract);
    case ArtifactKind::Plat: return usage_error("unseal: input is a plain plat, not a sealed envelope");
    case ArtifactKind::Receipt: return usage_error("unseal: input is a receipt; use `mavo verify` to check signatures");
    case ArtifactKind::Fingerprint: return usage_error("unseal: action-hash fingerprints cannot be unsealed");
    case ArtifactKind::Template: return usage_error("unseal: templates cannot be unsealed");
    }
    // Each case above returns. A new artifact kind needs its own case, since reaching this line is
    // undefined behaviour.
    std::unreachable();
}

} // namespace mavo::cli
