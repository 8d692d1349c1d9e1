#include "cli/signing.h"

#include "base/number.h"
#include "base/text.h"
#include "cli/output.h"

namespace mavo::cli {

OrExit<bool> parse_receipt_flag(ArgReader& words, artifact::ReceiptOptions& options) {
    if (words.take("--receipt")) {
        options.receipt = TRY(words.value("needs a value (path to write the signed receipt to)"));
    } else if (words.take("--key")) {
        options.key = TRY(words.value("needs a value (path to the Ed25519 identity key)"));
    } else if (words.take("--mode")) {
        const std::string name = TRY(words.value("needs a value (one of: deterministic, recording, live)"));
        const auto mode = artifact::parse_receipt_mode(name);
        if (!mode)
            return usage_error("--mode: invalid value `{}` (expected one of: deterministic, recording, live)",
                               escape_control_characters(name));
        options.mode = *mode;
    } else if (words.take("--seed")) {
        const std::string text = TRY(words.value("needs a u64 value"));
        options.seed = TRY(or_report(parse_u64(text), ExitCode::Usage,
                                     fmt::format("--seed: invalid u64 `{}`: ", escape_control_characters(text))));
    } else {
        return false;
    }
    return true;
}

OrExit<artifact::PlatSigner> prepare_plat_signer(const artifact::SigningOptions& options,
                                                 artifact::PlatSigner::Advice advice) {
    auto signer = TRY(or_report(artifact::PlatSigner::prepare(options, advice), ExitCode::Failure));
    if (const auto& notice = signer.creation_notice())
        print_error("{}", *notice);
    return signer;
}

} // namespace mavo::cli
