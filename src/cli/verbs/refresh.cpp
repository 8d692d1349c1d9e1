#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_refresh(Args) {
    return failure("refresh is not built yet");
}

} // namespace mavo::cli
