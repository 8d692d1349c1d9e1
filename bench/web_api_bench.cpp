#include "harness.h"

namespace mavo::bench {
namespace {

/// `mavo eval-js` of a script that appends `count` parameters to a list of its own and reads the query once.
Cost append_parameters(size_t count) {
    return measure_mavo({"eval-js", fmt::format("const params = new URLSearchParams();"
                                                "for (let i = 0; i < {}; i++) params.append('key' + i, 'value');"
                                                "params.toString().length",
                                                count)});
}

} // namespace

MAVO_BENCHMARK(url_search_params_append) {
    expect_linear("`mavo eval-js` appending n parameters to a URLSearchParams", 100'000, append_parameters);
}

} // namespace mavo::bench
