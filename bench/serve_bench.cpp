#include "base/json.h"
#include "base/text.h"
#include "harness.h"
#include "support/apps.h"
#include "support/site.h"

namespace mavo::bench {

// The stock JSON-RPC client of the tests drives one server through a form, then through many rounds of opening a
// page, evaluating in it and closing it, and reads the server's resident size after the warm-up and at the end.
MAVO_BENCHMARK(serve_memory_over_many_pages) {
    constexpr size_t ROUNDS = 2'000;
    test::Site site;
    site.route("/sent", [](const test::SiteRequest& request) {
        return test::SiteResponse{.body = "<title>Sent</title><p>got " + request.body + "</p>"};
    });
    const std::string form = site.page("/", "<title>Form</title><form action='/sent' method='post'>"
                                            "<input name='q'><button type='submit'>Go</button></form>");
    const std::string small = site.page("/small", "<title>Small!</title><p>x</p>");
    const test::Outcome outcome =
        test::run_program({"node", test::source_path("tests/cli/serve_client.js").string(), test::mavo_executable(),
                           form, small, std::to_string(ROUNDS)},
                          {.env = {{"NODE_PATH", test::source_path("tests/node_modules").string()}}});
    if (outcome.status != 0)
        throw std::runtime_error("the client failed: " + outcome.err);
    const Json report = outcome.json();
    expect_within(
        fmt::format("`mavo serve` over {} rounds of open, eval and close: resident size", with_thousands(ROUNDS)),
        held("at the end", report.at("rss_end_kib").get<double>() / 1024),
        held("after 200 rounds", report.at("rss_start_kib").get<double>() / 1024), 1.05);
}

// A server through pages of 150 to 234 MiB each: one page, 40 pages opened and closed one after another, and 60 pages
// left open, of which the engine budget closes the least recently used. Each run reports its peak resident size and
// its resident size at the end.
MAVO_BENCHMARK(serve_memory_over_big_pages) {
    constexpr int CYCLES = 40;
    constexpr int KEPT = 60;
    constexpr double ENGINE_BUDGET_MIB = 2048;
    test::Site site;
    const std::string url = site.page("/", "<title>Big</title><h1>Big</h1>");
    const auto run = [&](int pages, bool keep) {
        const test::Outcome outcome = test::run_shell(test::serve_big_pages(url, pages, keep));
        const std::vector<std::string_view> figures = split(outcome.out, ' ');
        if (outcome.status != 0 || !outcome.err.empty() || figures.size() < 2)
            throw std::runtime_error(
                fmt::format("the server failed with {}: {}{}", outcome.status, outcome.out, outcome.err));
        return std::pair(std::stod(std::string(figures[0])) / 1024, std::stod(std::string(figures[1])) / 1024);
    };
    const auto [one_peak, one_end] = run(1, false);
    const auto [cycled_peak, cycled_end] = run(CYCLES, false);
    const auto [kept_peak, kept_end] = run(KEPT, true);
    expect_within(
        fmt::format("`mavo serve` over {} big pages opened, used and closed: resident size at the end", CYCLES),
        held("none open", cycled_end), held("peak with one such page", one_peak), 1.0);
    expect_within(
        fmt::format("`mavo serve` over {} big pages left open, the budget closing some: resident size at the end",
                    KEPT),
        held("at the end", kept_end), held("the engines' budget", ENGINE_BUDGET_MIB), 1.5);
}

} // namespace mavo::bench
