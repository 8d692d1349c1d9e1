#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_verify(Args) {
    return failure("verify is not built yet");
}

} // namespace mavo::cli
