#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_cat(Args) {
    return failure("cat is not built yet");
}

} // namespace mavo::cli
