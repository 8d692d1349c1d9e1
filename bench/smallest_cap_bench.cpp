#include "harness.h"
#include "support/apps.h"
#include "support/site.h"

#include <cstdlib>

namespace mavo::bench {

namespace {

/// The build before the process kept an account of its memory, which `scripts/bench` makes beside this one.
std::string earlier_executable() {
    const char* const path = std::getenv("MAVO_BENCH_EARLIER");
    if (path == nullptr || *path == '\0')
        throw std::runtime_error("MAVO_BENCH_EARLIER names no build: scripts/bench makes it");
    return path;
}

/// The smallest cap on the address space, to 64 KB, under which `script` ends with status 0, `$run` in it being
/// `executable`. What runs under a cap runs under every larger one, which the search takes for granted.
size_t smallest_cap_kib(const std::string& executable, const std::string& script) {
    size_t fails = 8 << 10;
    size_t runs = 1 << 20;
    while (runs - fails > 64) {
        const size_t cap = (fails + runs) / 2;
        const test::Outcome outcome =
            test::run_shell(fmt::format("run='{}'; ulimit -v {} && {}", executable, cap, script));
        (outcome.status == 0 ? runs : fails) = cap;
    }
    return runs;
}

} // namespace

// The smallest cap under which small work runs whole, against the build before the account: what the account keeps
// aside, and how it weighs what each unit takes, may cost a small process a little more room, never much.
MAVO_BENCHMARK(smallest_caps_against_the_build_before_the_account) {
    const std::string earlier = earlier_executable();
    test::Site site;
    const std::string url = site.page("/", std::string(test::SMALL_PAGE));
    std::string urls;
    for (int index = 0; index < 40; ++index)
        urls += fmt::format("{}?{}\\n", url, index);
    struct Work {
        std::string what;
        std::string script;
    };
    const Work works[] = {
        {"`mavo eval-js 1`", "\"$run\" eval-js 1"},
        {"`mavo tree` of a small page", fmt::format("\"$run\" tree {}", url)},
        {"`mavo read` of a small page", fmt::format("\"$run\" read --no-sign {}", url)},
        {"a short `mavo serve` session (open, eval, read, ping)",
         fmt::format("printf '{}' | \"$run\" serve | grep -c '\"result\"' | grep -qx 4",
                     test::short_serve_session(url))},
        {"`mavo batch read --parallel 32` of 40 small pages",
         fmt::format("printf '{}' | \"$run\" batch read --parallel 32 | grep -c '\"ok\":true' | grep -qx 40", urls)},
    };
    for (const Work& work : works) {
        const double mavo = smallest_cap_kib(test::mavo_executable(), work.script) / 1024.0;
        const double before = smallest_cap_kib(earlier, work.script) / 1024.0;
        expect_within(fmt::format("smallest cap of {}, against the build before the account", work.what),
                      held("", mavo), held("d0d3638", before), 1.05);
    }
}

} // namespace mavo::bench
