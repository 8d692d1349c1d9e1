#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_stamp(Args) {
    return failure("stamp is not built yet");
}

} // namespace mavo::cli
