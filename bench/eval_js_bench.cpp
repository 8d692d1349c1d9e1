#include "harness.h"

namespace mavo::bench {

// The whole cost of a one-off evaluation, against the engine's own shell, built from the same source without our
// runtime additions or any page environment. Ours installs the whole page environment first.
MAVO_BENCHMARK(eval_js_start) {
    const auto [ours, shell] = measure_in_turns({test::mavo_executable(), "eval-js", "1"}, {MAVO_QJS, "-e", "1"});
    expect_within("`mavo eval-js 1`, the whole environment installed: time against the engine's own shell",
                  timed("", ours), timed("qjs -e 1", shell), 1.5);
}

} // namespace mavo::bench
