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

// A server under an address-space cap of 1.5 GB, as in the tests, through four pages whose timers hold 150 MiB and
// stay away from the interrupt beside a megabyte of statements (13 MB of script), each waited on: an engine left
// running holds twice what it counts, and the pages after it get the room that is left. Then an ordinary page, and
// `ping`. The server's peak resident size is measured against the bound.
MAVO_BENCHMARK(serve_memory_with_engines_left_running) {
    constexpr size_t CAP_KIB = 1'464'844;
    constexpr int PAGES = 4;
    test::Site site;
    std::string script;
    for (int step = 0; step < 1'000'000; ++step)
        script += "less = s < t;";
    const std::string busy = site.page("/busy", "<title>Busy</title><script>setTimeout(() => { const s = "
                                                "'x'.repeat(150 << 20), t = s + 'y'; let less; overstay(120000); " +
                                                    script + " }, 0)</script>");
    const std::string small = site.page("/small", "<title>Small</title><p>x</p>");
    const test::Outcome outcome =
        test::run_shell(fmt::format(R"(coproc server {{ ulimit -v {}; exec "$overstaying" serve 3000; }}
read -r line <&"${{server[0]}}"
ask() {{ echo "$1" >&"${{server[1]}}"; read -r line <&"${{server[0]}}" || {{ echo "no answer to $1" >&2; exit 1; }}; }}
for ((i = 1; i <= {}; i++)); do
    ask '{{"jsonrpc":"2.0","id":1,"method":"open","params":{{"url":"{}?'$i'"}}}}'
    ask '{{"jsonrpc":"2.0","id":2,"method":"wait","params":{{"time_ms":300}}}}'
done
ask '{{"jsonrpc":"2.0","id":3,"method":"open","params":{{"url":"{}"}}}}'
ask '{{"jsonrpc":"2.0","id":4,"method":"eval","params":{{"js":"1"}}}}'
ask '{{"jsonrpc":"2.0","id":5,"method":"ping"}}'
[[ $line == *'"pong"'* ]] || {{ echo "ping: $line" >&2; exit 1; }}
awk '/^VmHWM/ {{ print $2 }}' /proc/$server_PID/status
)",
                                    CAP_KIB, PAGES, busy, small));
    if (outcome.status != 0)
        throw std::runtime_error(
            fmt::format("the server failed with {}: {}{}", outcome.status, outcome.out, outcome.err));
    expect_within(fmt::format("`mavo serve` through {} pages that stay away from the interrupt, under a cap of 1.5 GB: "
                              "peak resident size",
                              PAGES),
                  held("peak", std::stod(outcome.out) / 1024), held("the bound", CAP_KIB / 1024.0), 1.0);
}

namespace {

/// A server given one line that `write_line`, a shell command, writes, and then a ping: its peak resident size, and
/// its resident size once the ping is answered, in MiB.
std::pair<double, double> serve_one_line(const std::string& write_line) {
    const test::Outcome outcome = test::run_shell(fmt::format(R"(coproc server {{ exec "$mavo" serve; }}
exec 5<&"${{server[0]}}"
read -r line <&5
{{ {}; }} >&"${{server[1]}}"
head -n 1 <&5 > /dev/null
echo '{{"jsonrpc":"2.0","id":2,"method":"ping"}}' >&"${{server[1]}}"
read -r line <&5
awk '/^VmRSS|^VmHWM/ {{ printf "%s ", $2 }}' /proc/$server_PID/status
)",
                                                              write_line));
    const std::vector<std::string_view> figures = split(outcome.out, ' ');
    if (outcome.status != 0 || figures.size() < 2)
        throw std::runtime_error(
            fmt::format("the server failed with {}: {}{}", outcome.status, outcome.out, outcome.err));
    return {std::stod(std::string(figures[0])) / 1024, std::stod(std::string(figures[1])) / 1024};
}

} // namespace

// Long request lines, against their size: lines of empty strings, whose values would hold too much and are refused
// as they are weighed, and a line whose id is one long string, which is answered whole.
MAVO_BENCHMARK(serve_memory_after_long_lines) {
    for (const size_t mb : {60, 120, 240}) {
        const auto [peak, idle] = serve_one_line(fmt::format(
            R"(printf '{{"jsonrpc":"2.0","id":1,"method":"ping","params":['; yes '"",' | tr -d '\n' | head -c {};)"
            R"( printf '""]}}\n')",
            mb * 1'000'000 / 3 * 3 - 60));
        const Side line = held(fmt::format("a line of {} MB", mb), mb * 1e6 / (1 << 20));
        // The line, weighed in place, and the process itself, some 37 MiB once it has read a long line.
        expect_within(fmt::format("`mavo serve` given {} MB of empty strings in `params`: peak resident size", mb),
                      held("peak", peak), line, 2);
        expect_within(fmt::format("`mavo serve` given {} MB of empty strings in `params`: resident size once idle", mb),
                      held("idle", idle), line, 1);
    }
    const auto [peak, idle] = serve_one_line(
        R"(printf '{"jsonrpc":"2.0","id":"'; head -c 262144000 /dev/zero | tr '\0' x; printf '","method":"ping"}\n')");
    const Side line = held("a line of 250 MiB", 250);
    // The line, its value and the answer that echoes it.
    expect_within("`mavo serve` given a line of 250 MiB whose id is one string: peak resident size", held("peak", peak),
                  line, 3.5);
    expect_within("`mavo serve` given a line of 250 MiB whose id is one string: resident size once idle",
                  held("idle", idle), line, 0.25);
}

} // namespace mavo::bench
