#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_info(Args) {
    return failure("info is not built yet");
}

} // namespace mavo::cli
