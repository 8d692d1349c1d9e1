#include "base/json.h"
#include "harness.h"
#include "support/apps.h"

#include <unistd.h>

namespace mavo::bench {

namespace {

/// Fails unless the output of a peer shows the items that the app fetched.
void expect_rendered(std::string_view who, const test::Outcome& outcome,
                     std::initializer_list<std::string_view> texts) {
    for (const std::string_view text : texts) {
        if (outcome.status != 0 || !outcome.out.contains(text))
            throw std::runtime_error(fmt::format("{} did not render the app: {}", who, outcome.out + outcome.err));
    }
}

} // namespace

MAVO_BENCHMARK(react_app_against_jsdom_and_chromium) {
    test::Site site;
    const std::string url = test::app_site(site, test::REACT_APP);

    const test::Words mavo = {test::mavo_executable(), "read", "--js-fetch", "--no-sign", url};
    const test::Outcome read = test::run_program(mavo);
    expect_rendered("mavo", read, {"Items alpha beta State resolved"});
    if (read.json().at("partial") != false)
        throw std::runtime_error("mavo gave a partial page: " + read.out);

    const test::Words jsdom = {"node", test::source_path("bench/react_jsdom.js").string(), url,
                               "alphabetaState resolved"};
    const test::RunOptions node_options = {.env = {{"NODE_PATH", test::source_path("bench/node_modules").string()}}};
    expect_rendered("jsdom", test::run_program(jsdom, node_options), {"alphabetaState resolved"});

    // A closed network, a profile of its own, and the time that the page needs to settle.
    const test::TempDir profile;
    test::Words chromium = {"chromium",
                            "--headless",
                            "--dump-dom",
                            "--virtual-time-budget=5000",
                            "--disable-gpu",
                            "--disable-quic",
                            "--no-first-run",
                            "--disable-background-networking",
                            "--disable-component-update",
                            "--disable-sync",
                            "--user-data-dir=" + profile.path()};
    if (geteuid() == 0)
        chromium.push_back("--no-sandbox");
    chromium.push_back(url);
    expect_rendered("chromium", test::run_program(chromium), {"<li>alpha</li><li>beta</li>", "State resolved"});

    const Cost ours = measure(mavo);
    const Cost node = measure(jsdom, node_options);
    const Cost browser = measure(chromium);
    const std::string detail =
        fmt::format("mavo {}, jsdom {}, chromium {}", ours.describe(), node.describe(), browser.describe());
    expect_at_least("`mavo read --js-fetch` of a React 18 app: times as fast as jsdom", node.seconds / ours.seconds, 10,
                    detail);
    expect_at_least("`mavo read --js-fetch` of a React 18 app: times as fast as headless Chromium",
                    browser.seconds / ours.seconds, 10, detail);
    expect_at_most("`mavo read --js-fetch` of a React 18 app: peak memory against jsdom's",
                   ours.peak_mib / node.peak_mib, 0.5, detail);
}

} // namespace mavo::bench
