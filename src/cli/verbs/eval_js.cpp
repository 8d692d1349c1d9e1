#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_eval_js(Args) {
    return failure("eval-js is not built yet");
}

} // namespace mavo::cli
