#include "cli/page_action.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_fill(Args args) {
    return run_page_action(TRY(
        read_page_action(args, "fill", 2,
                         "usage: mavo fill <url> (<@ref> | --text S | --selector CSS | --aria-label S) <value> [--js] "
                         "[--timeout DUR]")));
}

} // namespace mavo::cli
