#include "cli/serve/server.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

// Words after the verb are ignored.
ExitCode cmd_serve(Args) {
    return serve::run_server();
}

} // namespace mavo::cli
