#include "base/text.h"
#include "support/process.h"
#include "support/site.h"
#include "support/text.h"

#include <gmock/gmock.h>

// Work that the memory account weighed too lightly, or before it could weigh anything: each case runs under a cap on
// its address space and ends in its own error, and never in the process's "out of memory" or a signal, unless the
// process has no room even to start.
namespace mavo::test {
namespace {

using testing::HasSubstr;

/// A URL of 16 Mi characters, each of which the parse writes as "%C3%A9".
constexpr std::string_view LONG_URL = "const s = 'http://a/' + '\\u00e9'.repeat(16 << 20);";

TEST(MemoryEdges, TheParseOfALongUrlIsThePagesToWeigh) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    site.page("/", fmt::format("<title>T</title><script>{} try {{ URL.canParse(s) }} catch (e) {{"
                               " document.title = e.message }}</script>",
                               LONG_URL));
    std::string urls;
    for (int index = 0; index < 16; ++index)
        urls += site.url(fmt::format("/?{}", index)) + "\n";
    const auto eval = [](std::string_view body) { return fmt::format("$mavo eval-js \"{} {}\"", LONG_URL, body); };
    // What is shown is in standard output, with no space after a colon.
    const CappedRun cases[] = {
        {"URL.canParse", 500'000, eval("URL.canParse(s)"), 1, R"("message":"out of memory")"},
        {"new URL", 500'000, eval("new URL(s).href.length"), 1, R"("message":"out of memory")"},
        {"URL.canParse, caught", 500'000, eval("try { URL.canParse(s) } catch (e) { e.name }"), 0,
         R"("value":"InternalError")"},
        {"sixteen rows of pages that do it", 4'000'000,
         "printf '" + urls + "' | $mavo batch read | grep -c '\"text\":\"out of memory\"'", 0, "16\n"},
    };
    for (const CappedRun& run : cases) {
        const Outcome outcome = run_capped(run);
        EXPECT_THAT(replace_all(outcome.out, "\": ", "\":"), HasSubstr(run.shown)) << run.input;
        EXPECT_THAT(outcome.err, testing::Not(HasSubstr("out of memory"))) << run.input;
    }
}

// The engine's parse of a long script grows its buffers by moving them, each a block of its own beside the one it
// leaves: the draw for the one it left goes back as it is freed, so that the next is weighed against what is held.
TEST(MemoryEdges, AScriptToInjectOfSixtyMegabytesEndsInTheEnginesOwnError) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    Site site;
    const std::string url = site.page("/", "<title>T</title><p>Words");
    const std::string script =
        "head -c 60000000 /dev/zero | tr '\\0' a > inject.js && $mavo read --no-sign --inject-script @inject.js " + url;
    for (const int cap : {300'000, 360'000}) {
        const Outcome outcome = run_capped({"60 MB", cap, script, 1, ""});
        EXPECT_THAT(outcome.err, HasSubstr("--inject-script #1 threw: out of memory")) << cap;
    }
}

// Below some 15 MB the loader cannot map the C library or its own data, and nothing of ours runs.
TEST(MemoryEdges, AProcessWithoutRoomForItsStartSaysSo) {
    if (UNDER_SANITIZER)
        GTEST_SKIP() << "runs under an address-space cap";
    for (const int cap : {16 << 10, 17 << 10}) {
        const Outcome outcome = run_shell(fmt::format("ulimit -v {} && $mavo eval-js 1", cap));
        EXPECT_EQ(outcome.status, 1) << cap << outcome;
        EXPECT_EQ(outcome.err, "out of memory\n") << cap;
    }
}

} // namespace
} // namespace mavo::test
