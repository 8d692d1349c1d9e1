#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_wait(Args) {
    return failure("wait is not built yet");
}

} // namespace mavo::cli
