#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_replay(Args) {
    return failure("replay is not built yet");
}

} // namespace mavo::cli
