#pragma once

#include "cli/args.h"
#include "cli/deadline.h"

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
/// `submit` under a given deadline: its page's scripts stop there, and the partial-timeout record is printed.
ExitCode run_submit(Args args, const Deadline& deadline);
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
