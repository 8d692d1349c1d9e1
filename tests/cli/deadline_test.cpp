#include "cli/deadline.h"
#include "cli/output.h"

#include <gtest/gtest.h>

#include <thread>

namespace mavo::test {
namespace {

using namespace std::literals;
using cli::ExitCode;

/// A death test sees only standard error, so the child's standard output is sent there.
[[noreturn]] void run_verb(std::chrono::milliseconds limit, const std::function<ExitCode()>& body) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    _exit(cli::run_with_verb_deadline("read", body, limit).status());
}

ExitCode never_end() {
    for (;;)
        std::this_thread::yield();
}

class VerbDeadline : public testing::Test {
    // A fresh process, in which nothing has been printed.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(VerbDeadline, EndsAVerbThatNeverWaits) {
    EXPECT_EXIT(run_verb(20ms, never_end), testing::ExitedWithCode(1),
                testing::Eq(R"({"ok":false,"partial":true,"partial_reason":"timeout","timeout_ms":20,"verb":"read"})"
                            "\n"s));
}

TEST_F(VerbDeadline, LeavesAVerbThatEndsInTimeItsOwnStatus) {
    EXPECT_EXIT(run_verb(1h, [] { return ExitCode::Usage; }), testing::ExitedWithCode(2), testing::Eq(""s));
}

TEST_F(VerbDeadline, AddsNothingToAResultThatHasBeenPrinted) {
    const auto linger = [] {
        std::this_thread::sleep_for(100ms);
        return ExitCode::Success;
    };
    EXPECT_EXIT((cli::print(""), run_verb(1ms, linger)), testing::ExitedWithCode(0), testing::Eq(""s));
}

} // namespace
} // namespace mavo::test
