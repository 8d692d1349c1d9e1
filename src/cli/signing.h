#pragma once

#include "artifact/plat.h"
#include "artifact/trace_executor.h"
#include "cli/args.h"

// What the verbs that sign their results share.
namespace mavo::cli {

/// Consumes `--receipt`, `--key`, `--mode` or `--seed` and its value; false when the next word is none of them.
OrExit<bool> parse_receipt_flag(ArgReader& words, artifact::ReceiptOptions& options);

/// Loads the identity key, and says so when it had to be created. A failure has status 1.
OrExit<artifact::PlatSigner>
prepare_plat_signer(const artifact::SigningOptions& options,
                    artifact::PlatSigner::Advice advice = artifact::PlatSigner::Advice::Inline);

} // namespace mavo::cli
