#include "harness.h"
#include "support/paths.h"

namespace mavo::bench {

// The whole cost of a one-off evaluation, against the engine's own shell, built from the same source without our
// runtime additions or any page environment. Ours installs the whole page environment first.
MAVO_BENCHMARK(eval_js_start) {
    const auto [ours, shell] = measure_in_turns({test::mavo_executable(), "eval-js", "1"}, {MAVO_QJS, "-e", "1"});
    expect_within("`mavo eval-js 1`, the whole environment installed: time against the engine's own shell",
                  timed("", ours), timed("qjs -e 1", shell), 1.5);
}

namespace {

/// The whole process of `mavo eval-js -` over `script`, against the engine's own shell running it as a file. Both
/// start through the shell, which gives mavo its standard input.
void expect_as_fast_as_the_shell(std::string_view what, const std::string& script) {
    const test::TempDir files;
    const std::string path = files.write("script.js", script);
    const auto [ours, shell] =
        measure_in_turns({"bash", "-c", fmt::format("exec '{}' eval-js - < '{}'", test::mavo_executable(), path)},
                         {"bash", "-c", fmt::format("exec '{}' --script '{}'", MAVO_QJS, path)});
    expect_within(what, timed("", ours), timed("qjs --script", shell), 1.1);
}

} // namespace

// What the language alone costs, where the engine's additions (its polls, its environment) must add next to nothing.
MAVO_BENCHMARK(eval_js_language_against_the_shell) {
    // Each declaration is looked up among those before it, a var and a let by scans of their own.
    for (const std::string_view keyword : {"var", "let"}) {
        std::string declarations;
        for (size_t index = 0; index < 50'000; ++index)
            declarations += fmt::format("{0} v{1} = {1};\n", keyword, index);
        expect_as_fast_as_the_shell(
            fmt::format("`mavo eval-js` of 50,000 global {} declarations: time against the engine's own shell",
                        keyword),
            declarations);
    }
    expect_as_fast_as_the_shell(
        "`mavo eval-js` of a function reading Math 1e7 times: time against the engine's own shell",
        "function f() { let s = 0; for (let i = 0; i < 1e7; i++) s += Math.PI; return s }\nf();\n");
    expect_as_fast_as_the_shell("`mavo eval-js` of a global loop of 3e7 additions: time against the engine's own shell",
                                "var x = 0; for (var i = 0; i < 3e7; i++) x += i;\n");
}

} // namespace mavo::bench
