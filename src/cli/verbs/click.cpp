#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_click(Args) {
    return failure("click is not built yet");
}

} // namespace mavo::cli
