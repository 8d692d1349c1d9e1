#include "agent/stamp.h"

#include "artifact/stamp_input.h"
#include "cli/artifact_input.h"
#include "cli/output.h"
#include "cli/plat_flags.h"
#include "cli/signing.h"
#include "cli/template_stamp.h"
#include "cli/verbs/verbs.h"

#include <algorithm>

namespace mavo::cli {

ExitCode cmd_stamp(Args args) {
    if (std::ranges::find(args, "--template") != args.end())
        return cmd_stamp_template(args);

    const SigningFlags signing = TRY(parse_signing_flags(args));
    const RunFlags flags = TRY(parse_run_flags(signing.rest, "stamp"));
    const std::string text = TRY(read_file_or_stdin(flags.input));
    const Json value = TRY(parse_input_json(flags.input, text));
    const artifact::StampInput input = TRY(or_report(artifact::load_stamp_input(value), ExitCode::Usage, "stamp: "));
    // Before anything is sent: a plan may submit forms, and the plat is the only record of what it did.
    const artifact::PlatSigner signer = TRY(prepare_plat_signer(signing.options));

    const Json plat = agent::stamp_plan_to_plat(flags.seed, flags.timeout_ms, input, signer);
    print_json_pretty(plat);
    return plat.contains("error") ? ExitCode::Failure : ExitCode::Success;
}

} // namespace mavo::cli
