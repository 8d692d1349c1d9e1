#include "base/format.h"
#include "support/process.h"

#include <gmock/gmock.h>

namespace mavo::test {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

/// PATH holds the shell and the fake tools of a test, so that no real package manager can be reached.
class Update : public testing::Test {
protected:
    Update() { std::filesystem::create_symlink("/bin/sh", tools_.path("sh")); }

    void install_tool(std::string_view name, std::string_view script) {
        const auto path = tools_.write(name, fmt::format("#!/bin/sh\necho \"{} $*\" >> calls\n{}\n", name, script));
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    Outcome update(Words args = {}) {
        tools_.write("calls", "");
        args.insert(args.begin(), "update");
        return run_mavo(args, {.env = {{"PATH", tools_.path()}}, .directory = tools_.path()});
    }

    std::string calls() const { return tools_.read("calls"); }

private:
    TempDir tools_;
};

TEST_F(Update, PointsAtTheInstallerWhenNoToolOwnsTheInstall) {
    install_tool("npm", "echo '{}'");
    install_tool("uv", "echo mavo; exit 1");
    install_tool("pipx", "echo mavo >&2");
    for (const Words& args : {Words{}, {"--dry-run"}}) {
        const Outcome outcome = update(args);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_THAT(outcome.out, StartsWith("No package-manager-owned mavo installs detected.\n"
                                            "If this binary came from the GitHub installer, reinstall from the latest "
                                            "release:\n  curl --proto '=https' --tlsv1.2 -LsSf https://"));
        EXPECT_THAT(outcome.out, EndsWith(" | sh\n"));
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(Update, ADryRunListsEveryChannelInOrderAndOnlyAsksQuestions) {
    for (const char* tool : {"brew", "npm", "pipx", "python", "uv"})
        install_tool(tool, "echo @orvu/mavo");
    install_tool("python3", "exit 1");

    const Outcome outcome = update({"--check", "--dry-run"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "Detected update commands:\n"
                           "  [npm] npm cache verify\n"
                           "  [npm] npm install -g @orvu/mavo@latest\n"
                           "  [uv] uv tool upgrade mavo\n"
                           "  [pipx] pipx upgrade mavo\n"
                           "  [pip] python -m pip install --upgrade mavo\n"
                           "  [homebrew] brew update\n"
                           "  [homebrew] brew upgrade mavo\n");
    EXPECT_EQ(calls(), "npm list -g @orvu/mavo --depth=0 --json\nuv tool list\npipx list\npython3 -m pip show mavo\n"
                       "python -m pip show mavo\nbrew list --versions mavo\n");
}

TEST_F(Update, RunsTheCommandsOnItsOwnStreams) {
    install_tool("uv", "echo \"mavo: $2\"");
    const Outcome outcome = update();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "==> [uv] uv tool upgrade mavo\nmavo: upgrade\nmavo update complete.\n");
}

TEST_F(Update, AFailedCommandFailsTheRunButNotTheNextCommand) {
    install_tool("brew", "case $1 in list) echo mavo 0.3.0 ;; update) exit 3 ;; esac");
    const Outcome outcome = update();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "==> [homebrew] brew update\n==> [homebrew] brew upgrade mavo\n");
    EXPECT_EQ(outcome.err, "update: command failed for channel `homebrew`\n");
    EXPECT_THAT(calls(), EndsWith("brew update\nbrew upgrade mavo\n"));
}

TEST_F(Update, TheFirstOfHelpAndAnUnknownWordDecides) {
    install_tool("uv", "echo mavo");
    const Outcome help = update({"--help", "bogus"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.err, StartsWith("usage: mavo update [--dry-run]\n\n"));
    EXPECT_THAT(help.err, HasSubstr("Detected channels: npm, uv tool, pipx, pip, "));

    const Outcome unknown = update({"--dry-run", "bogus", "-h"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "update: unknown flag `bogus`\n" + help.err);
    EXPECT_EQ(unknown.out + calls(), "");
}

} // namespace
} // namespace mavo::test
