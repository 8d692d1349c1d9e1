#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_ls(Args) {
    return failure("ls is not built yet");
}

} // namespace mavo::cli
