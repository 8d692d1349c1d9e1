#include "harness.h"

namespace mavo::bench {

// The whole cost of a one-off evaluation, against the engine's own shell, built from the same source without our
// runtime additions or any page environment.
MAVO_BENCHMARK(eval_js_start) {
    const Cost mavo = measure_mavo({"eval-js", "1"});
    const Cost peer = measure({MAVO_QJS, "-e", "1"});
    expect_at_most("`mavo eval-js 1` against `qjs -e 1`, time", mavo.seconds / peer.seconds, 3,
                   fmt::format("{} against {}", mavo.describe(), peer.describe()));
}

} // namespace mavo::bench
