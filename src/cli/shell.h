#pragma once

#include <optional>
#include <string>

// Commands run to their end through `sh -c`. Nothing is quoted, so they must hold no outside input.
namespace mavo::cli {

/// Runs a command on this process's standard streams. True when it started and exited with status 0.
bool run_shell(const std::string& command);

/// The standard output of a command that started and exited with status 0. It gets no input, and what it writes to
/// standard error is discarded.
std::optional<std::string> run_command_output(const std::string& command);

} // namespace mavo::cli
