#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_read(Args) {
    return failure("read is not built yet");
}

} // namespace mavo::cli
