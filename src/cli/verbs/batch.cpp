#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_batch(Args) {
    return failure("batch is not built yet");
}

} // namespace mavo::cli
