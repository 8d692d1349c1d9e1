/*
 * Runs the built executable as a child process and checks how it sorts its command line into help,
 * version, a verb or a usage error, and how it behaves when its output cannot be written. Each run
 * yields an Outcome with the exit status, standard output and standard error, and the tests
 * compare these three. Usage errors exit with 2 and a failed write with 1. The Output tests go
 * through a shell, because they need pipes and redirections around the executable.
 */
#include "base/text.h"
#include "support/json.h"
#include "support/process.h"
#include "support/text.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

namespace mavo::test {
namespace {

using testing::StartsWith;

TEST(Dispatch, EveryWayOfAskingGivesTheSameHelp) {
    // The pieces that split returns are views into this string, so it has to be a named variable
    // that outlives them.
    const std::string help = run_mavo({}).out;
    const auto lines = split(help, '\n');
    // The text has 154 lines, and splitting after the last newline gives one more piece. This is
    // an assertion because the lines below index up to 153.
    ASSERT_EQ(lines.size(), 154 + 1);
    EXPECT_THAT(lines[0], StartsWith("mavo 0.3.1 — the agent-native web engine. "));
    EXPECT_EQ(lines[2], "Subcommands:");
    EXPECT_THAT(lines[153], StartsWith("See README.md"));

    // A word after help is ignored, and a global flag without a verb counts as asking for help.
    for (const Words& args : {Words{"help"}, {"-h"}, {"--help"}, {"help", "tree"}, {"--no-private-networks"}}) {
        const Outcome outcome = run_mavo(args);
        EXPECT_EQ(outcome.status, 0) << args[0];
        EXPECT_EQ(outcome.out, help) << args[0];
    }
}

TEST(Dispatch, PrintsTheVersion) {
    for (const char* word : {"version", "-V", "--version"})
        EXPECT_EQ(run_mavo({word, "ignored"}).out, "mavo 0.3.1\n") << word;
}

TEST(Dispatch, VerbsOfOneUrlRefuseAnUnknownFlagAndASecondWord) {
    for (const std::string verb : {"open", "read", "wait"}) {
        const Outcome flag = run_mavo({verb, "--bogus", "http://x.test/"});
        EXPECT_EQ(flag.status, 2) << verb;
        EXPECT_THAT(flag.err, StartsWith("unknown flag `--bogus`\nusage: mavo " + verb + " ")) << verb;
        const Outcome surplus = run_mavo({verb, "http://x.test/", "b"});
        EXPECT_EQ(surplus.status, 2) << verb;
        EXPECT_EQ(surplus.err, "unexpected extra argument `b`; pass a single <url>\n") << verb;
    }
}

TEST(Dispatch, AnUnknownVerbIsAUsageErrorWithTheHelp) {
    // Verbs are matched by case, and so are the short flags: -V prints the version while -v is
    // unknown. An empty word is an unknown verb too, not a missing one.
    for (const std::string word : {"TREE", "-v", "", "--timeout"}) {
        const Outcome outcome = run_mavo({word});
        EXPECT_EQ(outcome.status, 2) << word;
        // The complaint goes to standard error and the help to standard output, so the first can
        // be compared whole.
        EXPECT_EQ(outcome.err, "unknown subcommand: " + word + "\n\n");
        EXPECT_THAT(outcome.out, StartsWith("mavo 0.3.1"));
    }
}

TEST(Dispatch, RefusesAnArgumentThatIsNotUtf8) {
    // The byte FF occurs nowhere in valid UTF-8.
    const Outcome outcome = run_mavo({"tree", "\xFF"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, StartsWith("argument is not valid UTF-8"));
}

TEST(Dispatch, EveryMessageQuotesNamesAndFlagsWithTheirControlCharactersEscaped) {
    const std::string crafted(CRAFTED_NAME);
    // Every verb that the help names, given the crafted name as a flag.
    std::vector<Words> runs{{crafted}, {"identity", crafted}, {"tree", "\xFF" + crafted}};
    const std::string help = run_mavo({}).out;
    for (const std::string_view line : split(help, '\n')) {
        // The prefix is 7 characters long, so the rest of the line starts with the verb: "  mavo
        // read <url>" would give "read".
        if (line.starts_with("  mavo "))
            runs.push_back({std::string(split(line.substr(7), ' ')[0]), "--" + crafted});
    }
    // Guards against a change in the layout of the help that would leave the loop above with
    // nothing to find. Three runs are fixed, so the help has to add at least 23.
    ASSERT_GT(runs.size(), 25u);
    EXPECT_EQ(run_mavo({crafted}).err, fmt::format("unknown subcommand: {}\n\n", ESCAPED_CRAFTED_NAME));
    // Names of files and of what flags point at, none of which exists.
    for (const Words& args : std::initializer_list<Words>{
             {"verify", crafted},
             {"info", crafted},
             {"info", "--format", crafted, "p"},
             {"seal", crafted},
             {"unseal", crafted},
             {"run", crafted},
             {"replay", crafted},
             {"refresh", crafted},
             {"stamp", "--template", crafted},
             {"verify", "--signer-key", crafted, "p"},
             {"verify", "--trusted-keys", crafted, "p"},
             {"identity", "show", "--path", crafted},
             {"read", "--inject-script", "@" + crafted, "http://x.test/"},
             {"read", "--include", "text," + crafted, "http://x.test/"},
             {"open", "--explore-links", crafted, "http://x.test/"},
             {"open", "http://x.test/", crafted},
             {"eval-js", "--seed", crafted, "1"},
             {"batch", "--timeout-per-url", crafted},
             {"batch", "--parallel", crafted},
             {"search", "--limit", crafted, "q"},
             {"submit", "http://x.test/", "@f0", "--field", crafted},
         })
        runs.push_back(args);
    for (const Words& args : runs) {
        const Outcome outcome = run_mavo(args);
        // The arguments are escaped here too, so that a failure message does not itself send
        // control characters to the terminal.
        const std::string shown = escape_control_characters(join(args, " "));
        EXPECT_FALSE(reaches_the_terminal_raw(outcome.err)) << shown << outcome;
        EXPECT_FALSE(reaches_the_terminal_raw(outcome.out)) << shown << outcome;
    }
}

TEST(Dispatch, AVerbKeepsItsWholeStackUnderASmallStackLimit) {
    // Under such a limit the verb runs on a thread of its own: on the main thread, a page script that recurses without
    // end would overrun the stack before the engine's own limit stops it.
    const Outcome outcome = run_shell(
        "ulimit -s 256 && $mavo open --no-sign 'data:text/html,<script>function f() { return [f()] } f()</script>'");
    // The page script fails, but the verb does not: the error is listed in the result and the
    // status stays 0.
    EXPECT_EQ(outcome.status, 0);
    // The expected message is exactly 32 characters long, and whatever follows it is ignored.
    EXPECT_EQ(outcome.json()["failed_scripts"][0]["message"].get<std::string>().substr(0, 32),
              "Maximum call stack size exceeded");
}

/// A text printed in one write, and a result of 1 MiB printed a piece at a time as it is written.
constexpr std::string_view PRINTERS[] = {R"("$mavo" help)", R"js("$mavo" eval-js "'x'.repeat(1 << 20)")js"};

TEST(Output, AReaderThatHasGoneEndsTheRunQuietly) {
    for (const std::string_view printer : PRINTERS) {
        // Opening the FIFO for both reading and writing does not block, and gives descriptor 4 the
        // reader that it needs to open. Closing descriptor 3 then removes the only reader, so the
        // very first write finds nobody there.
        const Outcome outcome = run_shell(fmt::format(R"(mkfifo pipe; exec 3<>pipe 4>pipe 3<&-; {} >&4)", printer));
        EXPECT_EQ(outcome.status, 0) << printer;
        EXPECT_EQ(outcome.err, "") << printer;
    }
    // The reader goes after the first bytes of the result, with the rest of it still to be written.
    const Outcome outcome = run_shell(fmt::format("{} | head -c 10 >/dev/null; exit ${{PIPESTATUS[0]}}", PRINTERS[1]));
    // PIPESTATUS[0] hands on the status of the executable, where the pipeline's own would be that
    // of head.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
}

TEST(Output, AFullDiskIsAFailure) {
    for (const std::string_view printer : PRINTERS) {
        // Every write to /dev/full fails with ENOSPC, which is the error text expected below.
        const Outcome outcome = run_shell(fmt::format("{} >/dev/full", printer));
        EXPECT_EQ(outcome.status, 1) << printer;
        EXPECT_EQ(outcome.err, "failed to write output: No space left on device\n") << printer;
    }
}

} // namespace
} // namespace mavo::test
