#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_tree(Args) {
    return failure("tree is not built yet");
}

} // namespace mavo::cli
