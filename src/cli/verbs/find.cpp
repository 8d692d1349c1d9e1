#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_find(Args) {
    return failure("find is not built yet");
}

} // namespace mavo::cli
