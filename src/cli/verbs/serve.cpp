#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_serve(Args) {
    return failure("serve is not built yet");
}

} // namespace mavo::cli
