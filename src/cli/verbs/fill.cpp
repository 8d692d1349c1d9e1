#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_fill(Args) {
    return failure("fill is not built yet");
}

} // namespace mavo::cli
