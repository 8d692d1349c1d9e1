#include "base/text.h"
#include "support/process.h"
#include "support/site.h"
#include "support/text.h"

#include <gmock/gmock.h>

// Small work is never refused where it fits, however many rows run beside it: each case runs under a cap on the
// address space that it fits in with room to spare, and each row's engine starts where its first megabytes fit.
namespace mavo::test {
namespace {

using testing::HasSubstr;

/// `count` URLs of `site` below `path`, each with a query of its own, as words of a command line.
std::string urls_of(const Site& site, std::string_view path, size_t count) {
    std::string words;
    for (size_t i = 0; i < count; ++i)
        words += fmt::format(" {}?n={}", site.url(path), i);
    return words;
}

/// The rows that are not pages, each with its error.
std::vector<std::string> failed_rows(const std::string& rows) {
    std::vector<std::string> failed;
    for (const std::string_view row : split(rows, '\n')) {
        if (row.contains("\"ok\":false"))
            failed.emplace_back(row.substr(0, 400));
    }
    return failed;
}

struct BatchRun {
    std::string input;
    /// In kilobytes, as `ulimit -v` takes it.
    int cap;
    std::string arguments;
    size_t rows;
};

TEST(MemoryRoom, ABatchReadOfSmallPagesRunsWholeUnderEveryCapItFits) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    site.page("/small", "<title>Small</title>" + repeated("<p>Words and more words.</p>", 9));
    const BatchRun runs[] = {
        {"read of small pages on 32 slots", 1'500'000, "read --parallel 32" + urls_of(site, "/small", 40), 40},
        {"read of small pages on 16 slots", 1'000'000, "read --parallel 16" + urls_of(site, "/small", 40), 40},
        {"read of small pages on 8 slots", 512'000, "read --parallel 8" + urls_of(site, "/small", 40), 40},
        {"read of small pages on the default slots", 200'000, "read" + urls_of(site, "/small", 40), 40},
    };
    for (const BatchRun& run : runs) {
        const Outcome outcome = run_shell(
            fmt::format("set -o pipefail; ulimit -v {} && $mavo batch {} | cut -c 1-600", run.cap, run.arguments));
        EXPECT_EQ(outcome.status, 0) << run.input << outcome.err;
        EXPECT_EQ(split(outcome.out, '\n').size() - 1, run.rows) << run.input;
        EXPECT_THAT(failed_rows(outcome.out), testing::IsEmpty()) << run.input;
    }
}

} // namespace
} // namespace mavo::test
