#include "cli/batch.h"

#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_batch(Args args) {
    const auto options = parse_batch_args(args);
    if (!options)
        return usage_error("{}", options.error().message);
    return run_batch(*options);
}

} // namespace mavo::cli
