#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_meta(Args) {
    return failure("meta is not built yet");
}

} // namespace mavo::cli
