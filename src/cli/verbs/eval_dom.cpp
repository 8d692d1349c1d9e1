#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_eval_dom(Args) {
    return failure("eval-dom is not built yet");
}

} // namespace mavo::cli
