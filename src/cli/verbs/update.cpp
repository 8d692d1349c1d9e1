/*
 * Finds which package managers have mavo installed and runs, or with a dry run lists, their
 * upgrade commands. plan_update probes each channel through the shell and returns the commands in
 * running order; print_plan and run_plan both work from that list. An empty list leads to the
 * installer hint instead. Arguments are checked in full before the first probe, so a bad flag
 * costs no shell command.
 */
#include "base/text.h"
#include "cli/output.h"
#include "cli/settings.h"
#include "cli/shell.h"
#include "cli/verbs/verbs.h"

#include <vector>

namespace mavo::cli {

namespace {

/// One command of the upgrade, and the channel that it belongs to.
struct UpdateChannel {
    // Printed in brackets before the command and named when it fails. It is a view, so it must
    // point at text that outlives the plan, as the string literals do.
    std::string_view name;
    std::string command;
};

void print_update_help() {
    // Carries its own trailing comma and space, so the channel list reads "pip, Homebrew" when no
    // source build tool is set.
    const std::string source_build = SOURCE_BUILD_TOOL.empty() ? "" : fmt::format("{} install, ", SOURCE_BUILD_TOOL);
    print_error("usage: mavo update [--dry-run]\n"
                "\n"
                "Detect globally installed mavo packages and delegate updates to their package managers.\n"
                "Detected channels: npm, uv tool, pipx, pip, {}Homebrew.\n"
                "\n"
                "  --dry-run    print the commands without running them",
                source_build);
}

// The shell's `command -v` prints where it finds a tool, and blank output counts as not found. The
// name goes into the command line unquoted, so callers pass fixed words.
bool update_probe_channel(std::string_view tool) {
    const auto location = run_command_output(fmt::format("command -v {}", tool));
    return location && !trim(*location).empty();
}

/// Whether `tool` is there and, run with `arguments`, names `package`.
bool lists_package(std::string_view tool, std::string_view arguments, std::string_view package) {
    if (!update_probe_channel(tool))
        return false;
    const auto listing = run_command_output(fmt::format("{} {}", tool, arguments));
    return listing && listing->contains(package);
}

// Returns the first interpreter whose own pip knows mavo, so that the upgrade runs under the same
// one. Stopping at the first also keeps pip to one command when python3 and python are the same
// installation.
std::optional<std::string_view> find_python_with_mavo() {
    for (const std::string_view python : {"python3", "python"}) {
        if (update_probe_channel(python) &&
            run_shell(fmt::format("{} -m pip show mavo >/dev/null 2>/dev/null", python)))
            return python;
    }
    return std::nullopt;
}

// Probing runs commands such as `npm list`, so these are run for a dry run too. A channel may add
// two commands, and their order matters: brew refreshes its package index before it upgrades.
std::vector<UpdateChannel> plan_update() {
    std::vector<UpdateChannel> plan;
    if (lists_package("npm", "list -g @orvu/mavo --depth=0 --json", "@orvu/mavo")) {
        plan.push_back({"npm", "npm cache verify"});
        plan.push_back({"npm", "npm install -g @orvu/mavo@latest"});
    }
    if (lists_package("uv", "tool list", "mavo"))
        plan.push_back({"uv", "uv tool upgrade mavo"});
    if (lists_package("pipx", "list", "mavo"))
        plan.push_back({"pipx", "pipx upgrade mavo"});
    if (const auto python = find_python_with_mavo())
        plan.push_back({"pip", fmt::format("{} -m pip install --upgrade mavo", *python)});
    // The empty name is ruled out first, because lists_package would otherwise build its shell
    // commands around nothing.
    if (!SOURCE_BUILD_TOOL.empty() && lists_package(SOURCE_BUILD_TOOL, "install --list", "mavo-cli")) {
        plan.push_back({SOURCE_BUILD_TOOL, fmt::format("{} install --git {} mavo-cli --locked --force",
                                                       SOURCE_BUILD_TOOL, REPOSITORY_URL)});
    }
    if (lists_package("brew", "list --versions mavo", "mavo")) {
        plan.push_back({"homebrew", "brew update"});
        plan.push_back({"homebrew", "brew upgrade mavo"});
    }
    return plan;
}

ExitCode print_installer_hint() {
    print_line("No package-manager-owned mavo installs detected.\n"
               "If this binary came from the GitHub installer, reinstall from the latest release:\n"
               "  curl --proto '=https' --tlsv1.2 -LsSf {} | sh",
               INSTALLER_URL);
    // Having nothing to update is not an error.
    return ExitCode::Success;
}

ExitCode print_plan(const std::vector<UpdateChannel>& plan) {
    print_line("Detected update commands:");
    for (const auto& [name, command] : plan)
        print_line("  [{}] {}", name, command);
    return ExitCode::Success;
}

// Carries on after a failed command, so one broken channel does not hold back the others. A later
// success leaves `code` alone: if npm fails and pipx then succeeds, the result is still the
// failure and the closing line is not printed.
ExitCode run_plan(const std::vector<UpdateChannel>& plan) {
    ExitCode code = ExitCode::Success;
    for (const auto& [name, command] : plan) {
        print_line("==> [{}] {}", name, command);
        if (!run_shell(command))
            code = failure("update: command failed for channel `{}`", name);
    }
    if (code == ExitCode::Success)
        print_line("mavo update complete.");
    return code;
}

} // namespace

ExitCode cmd_update(Args args) {
    bool dry_run = false;
    // Words are taken in order and the first help or unknown word decides: `--dry-run --help`
    // prints the help and succeeds, while `--bogus --help` is a usage error.
    for (const std::string& word : args) {
        if (is_one_of(word, {"-h", "--help"})) {
            print_update_help();
            return ExitCode::Success;
        }
        // The two spellings mean the same, and either one keeps the plan from being run.
        if (!is_one_of(word, {"--check", "--dry-run"})) {
            print_error("update: unknown flag `{}`", escape_control_characters(word));
            print_update_help();
            return ExitCode::Usage;
        }
        dry_run = true;
    }

    const auto plan = plan_update();
    if (plan.empty())
        return print_installer_hint();
    return dry_run ? print_plan(plan) : run_plan(plan);
}

} // namespace mavo::cli
