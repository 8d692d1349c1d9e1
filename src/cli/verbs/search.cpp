#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_search(Args) {
    return failure("search is not built yet");
}

} // namespace mavo::cli
