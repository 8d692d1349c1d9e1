#include "harness.h"
#include "support/paths.h"

namespace mavo::bench {

namespace {

// Creates, appends, finds by id and removes n nodes: the same page script for both.
std::string node_churn(size_t count) {
    return fmt::format(R"(
const n = {};
for (let i = 0; i < n; i++) {{
    const node = document.createElement('div');
    node.id = 'n' + i;
    document.body.appendChild(node);
}}
let found = 0;
for (let i = 0; i < n; i++) if (document.getElementById('n' + i)) found++;
for (let i = 0; i < n; i++) document.getElementById('n' + i).remove();
if (found !== n || document.body.children.length !== 0) throw new Error('wrong result');
found
)",
                       count);
}

constexpr std::string_view EMPTY_PAGE = "data:text/html,<!doctype html><body></body>";

// The script goes on the command line: the timing runs get no standard input.
Cost mavo_churn(size_t count) {
    return measure_mavo({"eval-dom", std::string(EMPTY_PAGE), node_churn(count)});
}

// The peer loads the same empty page, then runs the script in its window.
Cost jsdom_churn(size_t count) {
    const std::string program = "const {JSDOM} = require('jsdom');"
                                "const dom = new JSDOM('<!doctype html><body></body>', {runScripts: 'outside-only'});"
                                "dom.window.eval(process.argv[1]);";
    return measure({"node", "-e", program, node_churn(count)},
                   {.env = {{"NODE_PATH", test::source_path("bench/node_modules").string()}}});
}

} // namespace

MAVO_BENCHMARK(dom_node_churn_against_jsdom) {
    constexpr size_t COUNT = 10'000;
    expect_linear("`mavo eval-dom` creating, appending, finding by id and removing n nodes", 2'500, mavo_churn);
    expect_faster("`mavo eval-dom` creating, appending, finding by id and removing 10,000 nodes: times as fast",
                  timed("", mavo_churn(COUNT)), timed("jsdom", jsdom_churn(COUNT)), 5);
}

} // namespace mavo::bench
