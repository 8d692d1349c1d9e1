#include "support/deadline.h"

#include "base/json.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>

namespace mavo::test {

std::chrono::milliseconds on_its_processor(std::chrono::milliseconds past, const Outcome& outcome) {
    if (outcome.wall.count() <= 0)
        return past;
    // A process with threads at work side by side may use more than its time; it had a processor at least.
    const double share = std::min(1.0, static_cast<double>(outcome.processor.count()) / outcome.wall.count());
    return std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(past.count()) * share));
}

void expect_timeout_record(const Outcome& outcome, std::chrono::milliseconds timeout,
                           std::chrono::milliseconds allowance, std::string_view what) {
    EXPECT_EQ(outcome.status, 1) << what;
    // What the last resort writes as it gives up on the engine.
    EXPECT_THAT(outcome.err, testing::Not(testing::HasSubstr("did not stop at its deadline"))) << what;
    Json error = outcome.json().value("error", Json::object());
    const auto elapsed = std::chrono::milliseconds(error.value("elapsed_ms", int64_t{0}));
    EXPECT_GE(elapsed, timeout) << what;
    EXPECT_LT(on_its_processor(elapsed - timeout, outcome), allowance)
        << what << ": " << elapsed.count() << " ms, of which the process had "
        << std::chrono::duration_cast<std::chrono::milliseconds>(outcome.processor).count() << " ms of a processor in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(outcome.wall).count() << " ms";
    error.erase("elapsed_ms");
    EXPECT_EQ(error, (Json{{"code", "timeout"},
                           {"kind", "timeout"},
                           {"message", fmt::format("JS execution timed out after {}ms", timeout.count())},
                           {"timeout_ms", timeout.count()}}))
        << what << '\n'
        << outcome;
}

} // namespace mavo::test
