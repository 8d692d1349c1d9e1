#include "base/text.h"
#include "base/version.h"
#include "cli/help.h"
#include "cli/output.h"
#include "cli/process_main.h"
#include "cli/verbs/verbs.h"
#include "page/page_room.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace mavo::cli {

namespace {

struct Verb {
    std::string_view name;
    ExitCode (*run)(Args);
};

constexpr Verb VERBS[] = {
    {"tree", cmd_tree},         {"ls", cmd_ls},         {"cat", cmd_cat},
    {"find", cmd_find},         {"meta", cmd_meta},     {"open", cmd_open},
    {"read", cmd_read},         {"wait", cmd_wait},     {"eval-js", cmd_eval_js},
    {"eval-dom", cmd_eval_dom}, {"click", cmd_click},   {"fill", cmd_fill},
    {"submit", cmd_submit},     {"batch", cmd_batch},   {"identity", cmd_identity},
    {"update", cmd_update},     {"search", cmd_search}, {"serve", cmd_serve},
    {"verify", cmd_verify},     {"info", cmd_info},     {"seal", cmd_seal},
    {"unseal", cmd_unseal},     {"stamp", cmd_stamp},   {"run", cmd_run},
    {"refresh", cmd_refresh},   {"replay", cmd_replay},
};

/// A verb of one page ends where its page has no room, as it ends where memory runs out, but with the refusal's word.
void end_without_room(std::string_view message) {
    print_error("{}", message);
    // Other threads may still be running, so nothing is destroyed on the way out.
    _exit(ExitCode::Failure.status());
}

void set_block_private_networks_env() {
    setenv("MAVO_BLOCK_PRIVATE_NETWORKS", "1", 1);
}

ExitCode dispatch(std::vector<std::string> words) {
    for (const std::string& word : words) {
        if (!is_valid_utf8(word))
            return usage_error("argument is not valid UTF-8: `{}`", escape_control_characters(decode_utf8_lossy(word)));
    }
    if (std::erase(words, "--no-private-networks") > 0)
        set_block_private_networks_env();

    if (words.empty() || is_one_of(words.front(), {"help", "-h", "--help"})) {
        print_help();
        return ExitCode::Success;
    }
    if (is_one_of(words.front(), {"version", "-V", "--version"})) {
        print_line("mavo {}", VERSION);
        return ExitCode::Success;
    }
    for (const Verb& verb : VERBS) {
        if (verb.name != words.front())
            continue;
        // A batch's rows and the server's pages keep room for their analyses before they start. Every other verb
        // works on one page at a time, whose analyses and answer draw as they grow, and ends where they find no room.
        std::optional<page::PageRoom> room;
        if (!is_one_of(verb.name, {"batch", "serve"})) {
            MemoryAccount::process().works_on_one_page();
            room.emplace(end_without_room);
        }
        return verb.run(Args(words).subspan(1));
    }
    print_error("unknown subcommand: {}\n", escape_control_characters(words.front()));
    print_help();
    return ExitCode::Usage;
}

} // namespace

} // namespace mavo::cli

int main(int argc, char** argv) {
    return mavo::cli::run_process(argc, argv, mavo::cli::dispatch);
}
