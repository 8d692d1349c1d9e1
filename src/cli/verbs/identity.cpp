#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_identity(Args) {
    return failure("identity is not built yet");
}

} // namespace mavo::cli
