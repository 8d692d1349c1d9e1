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

// Builds n elements through every way of giving them classes, then asks for pairs of classes a thousand times: the
// class walks of the selectors take most of it.
std::string class_work(size_t count) {
    return fmt::format(R"(
const n = {};
for (let i = 0; i < n; i++) {{
    const node = document.createElement('div');
    document.body.appendChild(node);
    node.className = 'item c' + (i % 100) + ' row';
    node.classList.add('k' + (i % 7));
    node.setAttribute('data-i', String(i));
}}
let found = 0;
for (let q = 0; q < 1000; q++) found += document.querySelectorAll('.c' + (q % 100) + '.k' + (q % 7)).length;
if (found !== n / 700 * 1000) throw new Error('wrong result');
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
Cost jsdom_run(const std::string& script) {
    const std::string program = "const {JSDOM} = require('jsdom');"
                                "const dom = new JSDOM('<!doctype html><body></body>', {runScripts: 'outside-only'});"
                                "dom.window.eval(process.argv[1]);";
    return measure({"node", "-e", program, script},
                   {.env = {{"NODE_PATH", test::source_path("bench/node_modules").string()}}});
}

Cost jsdom_churn(size_t count) {
    return jsdom_run(node_churn(count));
}

} // namespace

MAVO_BENCHMARK(dom_node_churn_against_jsdom) {
    constexpr size_t COUNT = 10'000;
    expect_linear("`mavo eval-dom` creating, appending, finding by id and removing n nodes", 2'500, mavo_churn);
    expect_faster("`mavo eval-dom` creating, appending, finding by id and removing 10,000 nodes: times as fast",
                  timed("", mavo_churn(COUNT)), timed("jsdom", jsdom_churn(COUNT)), 5);
}

MAVO_BENCHMARK(dom_class_work_against_jsdom) {
    constexpr size_t COUNT = 7'000;
    const std::string script = class_work(COUNT);
    expect_faster("`mavo eval-dom` giving 7,000 elements classes in every way, then 1,000 queries of two classes: "
                  "times as fast",
                  timed("", measure_mavo({"eval-dom", std::string(EMPTY_PAGE), script})),
                  timed("jsdom", jsdom_run(script)), 5);
}

} // namespace mavo::bench
