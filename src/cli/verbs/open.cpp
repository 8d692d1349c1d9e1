#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_open(Args) {
    return failure("open is not built yet");
}

} // namespace mavo::cli
