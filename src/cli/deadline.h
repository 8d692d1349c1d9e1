#pragma once

#include "base/deadline.h"
#include "cli/exit_code.h"

#include <chrono>
#include <functional>
#include <string_view>

namespace mavo::cli {

inline constexpr std::chrono::milliseconds VERB_DEADLINE = std::chrono::seconds(30);

/// Runs `body` on this thread. If it has neither returned nor begun to print its result when `limit` has passed, then
/// whatever it is doing, the partial-timeout record is printed and the process ends with status 1. `body` is given the
/// deadline, so that the engines it makes stop their scripts there.
ExitCode run_with_verb_deadline(std::string_view verb, const std::function<ExitCode(const Deadline&)>& body,
                                std::chrono::milliseconds limit = VERB_DEADLINE);
ExitCode run_with_verb_deadline(std::string_view verb, const std::function<ExitCode()>& body,
                                std::chrono::milliseconds limit = VERB_DEADLINE);

/// What a verb does when its engine was stopped at the deadline: the partial-timeout record, as the deadline's own
/// watch would print it, and status 1.
[[nodiscard]] Exit report_verb_deadline(std::string_view verb, const Deadline& deadline);

} // namespace mavo::cli
