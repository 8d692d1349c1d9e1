#include "base/text.h"
#include "support/process.h"
#include "support/site.h"
#include "support/text.h"

#include <gmock/gmock.h>

// Small work is never refused where it fits, however many units run beside it, and work that fits alone waits for
// the room that others hold rather than being refused: each case runs under a cap on the address space that it fits
// in with room to spare.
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

TEST(MemoryRoom, ABatchOfPagesThatFitRunsWholeUnderItsCap) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    site.page("/small", "<title>Small</title>" + repeated("<p>Words and more words.</p>", 9));
    site.page("/tiny", "<title>Tiny</title><p>Words</p>");
    // 5 MB of paragraphs of links, which its engine holds twice over, as its document and as the markup it parsed.
    site.page("/five", "<title>Five</title>" + repeated("<p>Words <a href=/x>a link</a> and more words.</p>", 110'000));
    const BatchRun runs[] = {
        {"read of small pages on 32 slots", 1'500'000, "read --parallel 32" + urls_of(site, "/small", 40), 40},
        {"read of small pages on 16 slots", 1'000'000, "read --parallel 16" + urls_of(site, "/small", 40), 40},
        {"read of small pages on 8 slots", 512'000, "read --parallel 8" + urls_of(site, "/small", 40), 40},
        {"read of small pages on the default slots", 200'000, "read" + urls_of(site, "/small", 40), 40},
        {"open of tiny pages on 32 slots", 700'000, "open --parallel 32" + urls_of(site, "/tiny", 64), 64},
        {"open of tiny pages on 32 slots, in less", 500'000, "open --parallel 32" + urls_of(site, "/tiny", 64), 64},
        {"read of 5 MB pages on 8 slots", 1'500'000, "read --parallel 8" + urls_of(site, "/five", 16), 16},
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
