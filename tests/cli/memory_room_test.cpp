#include "base/text.h"
#include "support/apps.h"
#include "support/process.h"
#include "support/site.h"
#include "support/text.h"

#include <gmock/gmock.h>

#include <optional>

// Work is never refused where it fits, however many rows run beside it, and work that fits alone waits for the room
// that others hold rather than being refused: each case runs under a cap on the address space that it fits in with
// room to spare, and each row's engine starts where its first megabytes fit.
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

/// The rows that are no page, each with its error. A page cut by a cap is still a page.
std::vector<std::string> failed_rows(const std::string& rows) {
    std::vector<std::string> failed;
    for (const std::string_view row : split(rows, '\n')) {
        if (row.contains("\"error\":"))
            failed.emplace_back(row.substr(0, 400));
    }
    return failed;
}

/// 5 MB of paragraphs of links, which its engine holds twice over, as its document and as the markup it parsed.
std::string paragraphs_of_links(size_t count) {
    return "<title>Links</title>" + repeated("<p>Words <a href=/x>a link</a> and more words.</p>", count);
}

/// Headings and paragraphs, as an ordinary long page has them.
std::string headings_and_paragraphs(size_t count) {
    return "<title>Long</title>" + repeated("<h2>Heading</h2><p>Some ordinary text of a paragraph, with <b>bold</b> "
                                            "and <a href=\"/y\">a link</a>, and more words that go on.</p>\n",
                                            count);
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
    site.page("/five", paragraphs_of_links(110'000));
    site.page("/sixteen", headings_and_paragraphs(123'000));
    site.page("/twenty", headings_and_paragraphs(150'000));
    const BatchRun runs[] = {
        {"read of small pages on 32 slots", 1'500'000, "read --parallel 32" + urls_of(site, "/small", 40), 40},
        {"read of small pages on 16 slots", 1'000'000, "read --parallel 16" + urls_of(site, "/small", 40), 40},
        {"read of small pages on 8 slots", 512'000, "read --parallel 8" + urls_of(site, "/small", 40), 40},
        {"read of small pages on the default slots", 200'000, "read" + urls_of(site, "/small", 40), 40},
        // Fewer slots than asked for start where their stacks would leave their rows no room.
        {"read of small pages on 32 slots, in little", 100'000, "read --parallel 32" + urls_of(site, "/small", 40), 40},
        {"read of small pages on 32 slots, in less", 300'000, "read --parallel 32" + urls_of(site, "/small", 40), 40},
        {"open of tiny pages on 32 slots", 700'000, "open --parallel 32" + urls_of(site, "/tiny", 64), 64},
        {"open of tiny pages on 32 slots, in less", 500'000, "open --parallel 32" + urls_of(site, "/tiny", 64), 64},
        {"read of 5 MB pages on 8 slots, after others", 1'500'000, "read --parallel 8" + urls_of(site, "/five", 16),
         16},
        {"read of a 20 MB page", 614'400, "read" + urls_of(site, "/twenty", 1), 1},
        {"open of a 20 MB page", 614'400, "open" + urls_of(site, "/twenty", 1), 1},
        {"open of 16 MB pages on 32 slots, each waiting for room", 2'000'000,
         "open --parallel 32 --timeout-per-url 60s" + urls_of(site, "/sixteen", 64), 64},
    };
    for (const BatchRun& run : runs) {
        const Outcome outcome = run_shell(
            fmt::format("set -o pipefail; ulimit -v {} && $mavo batch {} | cut -c 1-600", run.cap, run.arguments));
        EXPECT_THAT(outcome.err, testing::Not(HasSubstr("out of memory"))) << run.input;
        EXPECT_EQ(split(outcome.out, '\n').size() - 1, run.rows) << run.input;
        EXPECT_THAT(failed_rows(outcome.out), testing::IsEmpty()) << run.input;
    }
}

// Small work under every cap from below its smallest to far above it: no cap ends the process "out of memory", work
// that runs whole under a cap runs whole under every larger one, and what a page's scripts can keep never falls as
// the cap grows.
TEST(MemoryRoom, SmallWorkThatRunsUnderACapRunsUnderEveryLargerOne) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    const std::string small = site.page("/small", std::string(SMALL_PAGE));
    const std::string fill = site.page("/fill", "<title>Fill</title><script>const kept = []; try { for (;;) "
                                                "kept.push('x'.repeat(1 << 20) + kept.length) } catch {} "
                                                "document.title = 'kept ' + kept.length</script>");
    struct Work {
        std::string what;
        std::string script;
        /// What standard output holds once the work ran whole.
        std::string whole;
    };
    const Work works[] = {
        {"batch read on 8 slots",
         "$mavo batch read --parallel 8" + urls_of(site, "/small", 24) + " | grep -c '\"ok\":true'", "24\n"},
        {"a server's session",
         fmt::format("printf '{}' | $mavo serve | grep -c '\"result\"'", short_serve_session(small)), "4\n"},
        {"read of a page that fills its engine", "$mavo read --no-sign " + fill + " | grep -o 'kept [0-9]*' | head -1",
         ""},
    };
    // What the page's scripts kept under the cap before.
    int kept = 0;
    for (const Work& work : works) {
        std::optional<int> whole_from;
        for (int cap = 24 << 10; cap <= 160 << 10; cap += 8 << 10) {
            const Outcome outcome = run_shell(fmt::format("ulimit -v {} && {}", cap, work.script));
            EXPECT_THAT(split(outcome.err, '\n'), testing::Not(testing::Contains("out of memory")))
                << work.what << " under " << cap;
            if (work.whole.empty()) {
                const int now = outcome.out.empty() ? 0 : std::stoi(outcome.out.substr(5));
                EXPECT_GE(now, kept) << work.what << " under " << cap;
                kept = std::max(kept, now);
            } else if (outcome.out == work.whole) {
                whole_from = whole_from.value_or(cap);
            } else {
                EXPECT_FALSE(whole_from) << work.what << " ran whole under " << *whole_from << " but not under " << cap
                                         << ": " << outcome.out;
            }
        }
        EXPECT_TRUE(work.whole.empty() || whole_from) << work.what;
    }
    // Under the largest cap, the page's scripts kept strings of a megabyte in more than half of it.
    EXPECT_GT(kept, 80);
}

// Rows that do not all fit at once: each one that finds no room is refused alone, with what holds the memory, or
// waits for it up to its deadline, and the rest are pages.
TEST(MemoryRoom, RowsThatDoNotFitTogetherEndEachInItsOwnRow) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    // 25 MB of links, whose analysis alone takes a third of the cap.
    site.page("/links", "<title>Links</title>" + repeated("<a href=/l>l</a> ", 1'470'000));
    for (const std::string_view verb : {"read", "open"}) {
        const Outcome outcome = run_shell(fmt::format(
            "ulimit -v 1500000 && $mavo batch {} --parallel 16 {} | cut -c 1-400", verb, urls_of(site, "/links", 32)));
        EXPECT_THAT(outcome.err, testing::Not(HasSubstr("out of memory"))) << verb;
        const auto rows = split(outcome.out, '\n');
        ASSERT_EQ(rows.size() - 1, 32u) << verb << outcome.err;
        const std::vector<std::string> failed = failed_rows(outcome.out);
        // A row whose turn does not come before its deadline ends in its timeout.
        for (const std::string& row : failed)
            EXPECT_THAT(row, testing::AnyOf(HasSubstr("memory: no room for the page of 24990020 bytes: the process "
                                                      "holds"),
                                            HasSubstr("memory: no room for a page: the process holds"),
                                            HasSubstr("\"error\":\"timeout: after 30s\"")))
                << verb;
        EXPECT_LT(failed.size(), rows.size() - 1) << verb;
    }
}

} // namespace
} // namespace mavo::test
