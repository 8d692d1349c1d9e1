#pragma once

#include "cli/args.h"

// One function a verb, each in the file of its name. It prints its own results and complaints.
namespace mavo::cli {

ExitCode cmd_tree(Args args);
ExitCode cmd_ls(Args args);
ExitCode cmd_cat(Args args);
ExitCode cmd_find(Args args);
ExitCode cmd_meta(Args args);
ExitCode cmd_open(Args args);
ExitCode cmd_read(Args args);
ExitCode cmd_wait(Args args);
ExitCode cmd_eval_js(Args args);
ExitCode cmd_eval_dom(Args args);
ExitCode cmd_click(Args args);
ExitCode cmd_fill(Args args);
ExitCode cmd_submit(Args args);
ExitCode cmd_batch(Args args);
ExitCode cmd_identity(Args args);
ExitCode cmd_update(Args args);
ExitCode cmd_search(Args args);
ExitCode cmd_serve(Args args);
ExitCode cmd_verify(Args args);
ExitCode cmd_info(Args args);
ExitCode cmd_seal(Args args);
ExitCode cmd_unseal(Args args);
ExitCode cmd_stamp(Args args);
ExitCode cmd_run(Args args);
ExitCode cmd_refresh(Args args);
ExitCode cmd_replay(Args args);

} // namespace mavo::cli
