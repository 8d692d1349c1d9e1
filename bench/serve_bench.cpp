#include "base/json.h"
#include "harness.h"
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

} // namespace mavo::bench
