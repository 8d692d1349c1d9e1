#include "artifact/key_store.h"
#include "artifact/sealed_plat.h"
#include "base/text.h"
#include "cli/artifact_input.h"
#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

namespace {

using artifact::ArtifactKind;

constexpr std::string_view USAGE = R"(usage: mavo seal <file> [--key PATH]

Wrap a plat in an Ed25519 envelope.)";

ExitCode seal(Json plat, const std::string& key_path) {
    if (plat.erase("sig") > 0)
        print_error("seal: stripped the inline `sig` from the input; the envelope signs the bare body");
    const auto identity = artifact::decode_identity_key_file(key_path);
    if (!identity) {
        return failure("failed to load identity at `{}`: {}\nrun `mavo identity init` first, or pass --key <PATH>.",
                       escape_control_characters(key_path), identity.error().message);
    }
    const auto envelope = TRY(or_report(seal_plat(*identity, plat), ExitCode::Usage, "seal: "));
    print(write_sealed_plat(envelope) + '\n');
    return ExitCode::Success;
}

} // namespace

ExitCode cmd_seal(Args args) {
    std::optional<std::string> file;
    std::string key_path = artifact::DEFAULT_KEY_PATH;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--key"))
            key_path = TRY(words.value());
        else
            TRY(take_single_file(words, USAGE, file));
    }
    if (!file)
        return usage_error("{}", USAGE);

    auto input = TRY(read_artifact_file(*file));
    switch (input.kind) {
    case ArtifactKind::Plat: return seal(std::move(input.value), key_path);
    case ArtifactKind::SealedPlat: return usage_error("seal: input is already a sealed envelope");
    case ArtifactKind::Receipt: return usage_error("seal: receipt is already signed; nothing to do");
    case ArtifactKind::Fingerprint: return usage_error("seal: cannot seal an action-hash fingerprint");
    case ArtifactKind::Template: return usage_error("seal: cannot seal a template");
    }
    std::unreachable();
}

} // namespace mavo::cli
