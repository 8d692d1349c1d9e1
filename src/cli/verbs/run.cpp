#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_run(Args) {
    return failure("run is not built yet");
}

} // namespace mavo::cli
