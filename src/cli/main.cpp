#include "base/memory.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/version.h"
#include "cli/help.h"
#include "cli/output.h"
#include "cli/verbs/verbs.h"
#include "engine/engine_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#ifdef MAVO_MIMALLOC
#include <mimalloc.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <new>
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

void set_block_private_networks_env() {
    setenv("MAVO_BLOCK_PRIVATE_NETWORKS", "1", 1);
}

ExitCode dispatch(std::vector<std::string> words) {
    for (const std::string& word : words) {
        if (!is_valid_utf8(word))
            return usage_error("argument is not valid UTF-8: `{}`", decode_utf8_lossy(word));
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
        if (verb.name == words.front())
            return verb.run(Args(words).subspan(1));
    }
    print_error("unknown subcommand: {}\n", words.front());
    print_help();
    return ExitCode::Usage;
}

/// Whatever runs out of memory, the process ends the same way: with a word and status 1, never a signal. Nothing
/// here may allocate.
[[noreturn]] void exit_out_of_memory() {
    constexpr std::string_view MESSAGE = "out of memory\n";
    (void)!write(STDERR_FILENO, MESSAGE.data(), MESSAGE.size());
    _exit(ExitCode::Failure.status());
}

void end_at_allocation_failure() {
    std::set_new_handler(exit_out_of_memory);
#ifdef MAVO_MIMALLOC
    // A C allocation that fails is reported here before it returns null, which not every library checks.
    mi_register_error(
        [](int error, void*) {
            if (error == ENOMEM)
                exit_out_of_memory();
        },
        nullptr);
#endif
}

} // namespace

} // namespace mavo::cli

int main(int argc, char** argv) {
    using namespace mavo;
    // Most runs are short; the parse of a large document allows huge pages for the rest of the process.
    allow_huge_pages(false);
    cli::end_at_allocation_failure();
#ifdef MAVO_MIMALLOC
    // What an engine thread freed goes back to the system as it ends, rather than after the allocator's delay, which
    // an idle server never reaches: a server whose pages come and go otherwise grows by some 60 MiB a page.
    engine::set_release_at_thread_end([] { mi_collect(true); });
#endif
    // A reader that has gone shows as a failed write, which the output path and the HTTP client each handle.
    std::signal(SIGPIPE, SIG_IGN);

    cli::ExitCode code = cli::ExitCode::Failure;
    const auto run = [&] {
        code = cli::dispatch({argv + std::min(argc, 1), argv + argc});
        // A thread left running page code may use anything that the end of the process would tear down.
        if (engine::any_left_behind())
            _exit(code.status());
    };
    // The verb needs the stack that every thread of ours has. The main thread's may grow as far as its limit, which
    // the user sets; where that is less, the verb gets a thread of its own.
    if (rlimit stack{}; getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur >= Thread::STACK_SIZE) {
        run();
        return code.status();
    }
    auto thread = Thread::start("mavo", run);
    if (thread)
        thread->join();
    else
        cli::print_error("failed to start: {}", thread.error().message);
    return code.status();
}
