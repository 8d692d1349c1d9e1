/*
 * Runs one React app, served on loopback, through mavo, jsdom under Node and headless Chromium,
 * then compares their times and, for jsdom alone, peak memory. Each program first runs once with
 * its output checked, and a failed check throws, so no figures are taken from a run that rendered
 * nothing. The same argument lists are then used for the measured runs.
 */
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
    // The expected text can be present in a result that is still marked partial, so the flag is
    // checked apart from the text.
    if (read.json().at("partial") != false)
        throw std::runtime_error("mavo gave a partial page: " + read.out);

    // The items run together here, "alphabeta", where mavo's text above has a space between them.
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
    // Chromium refuses to start as root while its sandbox is on.
    if (geteuid() == 0)
        chromium.push_back("--no-sandbox");
    chromium.push_back(url);
    // `--dump-dom` prints serialized markup, so the list items are matched with their tags.
    expect_rendered("chromium", test::run_program(chromium), {"<li>alpha</li><li>beta</li>", "State resolved"});

    const Side ours = timed("", measure(mavo));
    // Node needs the same NODE_PATH here as in the checked run to find its modules.
    const Side node = timed("jsdom", measure(jsdom, node_options));
    const Side browser = timed("headless Chromium", measure(chromium));
    constexpr std::string_view WHAT = "`mavo read --js-fetch --no-sign` of a React 18 app on loopback";
    expect_faster(fmt::format("{}: times as fast", WHAT), ours, node, 10);
    expect_faster(fmt::format("{}: times as fast", WHAT), ours, browser, 10);
    // The ratio is mavo's peak over jsdom's: 50 MiB against 100 MiB would be exactly 0.5.
    expect_within(fmt::format("{}: peak memory against the peer's", WHAT), held("", ours.peak_mib.value()),
                  held("jsdom", node.peak_mib.value()), 0.5);
}

} // namespace mavo::bench
