#pragma once

#include "support/process.h"

#include <chrono>
#include <string_view>

namespace mavo::test {

/// How far past its timeout a run of page code may go and still count as stopped by its engine at the deadline, in
/// the processor time that the machine gave the process. A machine whose other work halves the share of a processor
/// that a run gets doubles the time it takes to stop, which must not fail the check; what the check is there to tell
/// apart lies well beyond either way: the last resort, five seconds on, and code that runs on to its end.
inline constexpr std::chrono::milliseconds PAST_THE_TIMEOUT{500};

/// `past` in the processor time of `outcome`'s process, by the share of a processor it got over its whole run.
std::chrono::milliseconds on_its_processor(std::chrono::milliseconds past, const Outcome& outcome);

/// `eval-js` or `eval-dom` ended with the timeout record of `timeout`, short of the last resort, and no more than
/// `allowance` past it on its processor.
void expect_timeout_record(const Outcome& outcome, std::chrono::milliseconds timeout,
                           std::chrono::milliseconds allowance, std::string_view what);

} // namespace mavo::test
