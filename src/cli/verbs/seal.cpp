#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_seal(Args) {
    return failure("seal is not built yet");
}

} // namespace mavo::cli
