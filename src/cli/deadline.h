#pragma once

#include "cli/exit_code.h"

#include <chrono>
#include <functional>
#include <string_view>

namespace mavo::cli {

inline constexpr std::chrono::milliseconds VERB_DEADLINE = std::chrono::seconds(30);

/// Runs `body` on this thread. If it has neither returned nor begun to print its result when `limit` has passed, then
/// whatever it is doing, the partial-timeout record is printed and the process ends with status 1.
ExitCode run_with_verb_deadline(std::string_view verb, const std::function<ExitCode()>& body,
                                std::chrono::milliseconds limit = VERB_DEADLINE);

} // namespace mavo::cli
