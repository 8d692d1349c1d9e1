#include "cli/page_action.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_fill(Args args) {
    return run_with_verb_deadline("fill", [args](const Deadline& deadline) -> ExitCode {
        return run_page_action(
            TRY(read_page_action(args, "fill", 2,
                                 "usage: mavo fill <url> (<@ref> | --text S | --selector CSS | --aria-label S) <value> "
                                 "[--js] [--timeout DUR]")),
            deadline);
    });
}

} // namespace mavo::cli
