#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_update(Args) {
    return failure("update is not built yet");
}

} // namespace mavo::cli
