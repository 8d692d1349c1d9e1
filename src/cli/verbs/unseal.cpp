#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_unseal(Args) {
    return failure("unseal is not built yet");
}

} // namespace mavo::cli
