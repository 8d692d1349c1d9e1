#include "cli/page_action.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_click(Args args) {
    return run_with_verb_deadline("click", [args](const Deadline& deadline) -> ExitCode {
        return run_page_action(TRY(read_page_action(args, "click", 1,
                                                    "usage: mavo click <url> (<@ref> | --text S | --selector CSS | "
                                                    "--aria-label S) [--js] [--timeout DUR]")),
                               deadline);
    });
}

} // namespace mavo::cli
