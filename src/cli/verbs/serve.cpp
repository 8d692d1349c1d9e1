#include "cli/serve/server.h"
#include "cli/serve/sessions.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

// Words after the verb are ignored.
ExitCode cmd_serve(Args) {
    return serve::run_server(serve::METHOD_LIMIT);
}

} // namespace mavo::cli
