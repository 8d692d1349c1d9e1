#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_submit(Args) {
    return failure("submit is not built yet");
}

} // namespace mavo::cli
