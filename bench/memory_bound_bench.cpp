#include "base/text.h"
#include "harness.h"
#include "support/site.h"

#include <random>

namespace mavo::bench {

namespace {

constexpr size_t BOUND_KIB = 1'500'000;

/// Pages of every weight: ordinary and scripted ones, ones whose scripts fill their engine, pages of 20 MB, and pages
/// whose code runs until its deadline.
void serve_mixed_pages(test::Site& site) {
    site.page("/plain", "<title>Plain</title><h1>Plain</h1><p>Some text.</p><a href=/x>x</a>");
    site.page("/script", "<title>Script</title><div id=d></div><script>for (let i = 0; i < 1000; i++) {"
                         "const p = document.createElement('p'); p.textContent = 'p' + i; d.append(p) }</script>");
    site.page("/fill", "<title>Fill</title><script>const kept = []; try { for (;;) kept.push('x'.repeat(1 << 20) + "
                       "kept.length) } catch {} document.title = 'kept ' + kept.length</script>");
    site.page("/big", "<title>Big</title>" +
                          repeat("<h2>Part</h2><p>Some words of a long page, <a href=/x>and a link</a>.</p>", 250'000));
    site.page("/long", "<title>Long</title><script>for (;;) {}</script>");
}

/// `count` URLs of those pages, chosen by a seeded draw. A server's method waits for page code until its own limit,
/// so the pages that run until their deadline are left out `without_long` ones.
std::vector<std::string> mixed_urls(const test::Site& site, size_t count, bool without_long = false) {
    static constexpr std::string_view KINDS[] = {"plain", "plain", "plain", "script", "script",
                                                 "fill",  "fill",  "big",   "script", "long"};
    std::mt19937 draw(42);
    std::vector<std::string> urls;
    for (size_t index = 0; index < count; ++index)
        urls.push_back(site.url(fmt::format("/{}?{}", KINDS[draw() % (std::size(KINDS) - without_long)], index)));
    return urls;
}

/// The peak resident size of a shell script run under the bound, in MiB. It must end well.
double peak_under_bound_mib(const std::string& script, const std::string& input) {
    const test::TempDir files;
    const test::Outcome outcome =
        test::run_shell(fmt::format("ulimit -v {} && /usr/bin/time --format=%M --output {} bash -c '{}'", BOUND_KIB,
                                    files.path("kib"), script),
                        {.input = input});
    if (outcome.status != 0 || outcome.err.contains("out of memory"))
        throw std::runtime_error("the run did not end well: " + outcome.err);
    return std::stod(files.read("kib")) / 1024;
}

} // namespace

// What a batch and a server hold while their rows, pages and engines draw on one account, against the bound that a
// cap on the address space sets them: every row and every answer comes, and the peak stays below the bound.
MAVO_BENCHMARK(memory_within_its_bound) {
    test::Site site;
    serve_mixed_pages(site);
    const double bound_mib = BOUND_KIB / 1024.0;

    const std::vector<std::string> urls = mixed_urls(site, 200);
    const std::string batch = "\"$mavo\" batch read --parallel 8 --timeout-per-url 5s | wc -l | grep -qx 200";
    const double batch_peak = peak_under_bound_mib(batch, join(urls, "\n") + "\n");
    expect_within("peak memory of `mavo batch read --parallel 8` of 200 mixed pages, against its bound",
                  held("", batch_peak), held("the bound", bound_mib), 1);

    // Opens, evaluations that ask 64 MiB more of a page, reads, closes and pings, in a seeded order.
    std::mt19937 draw(7);
    const std::vector<std::string> pages = mixed_urls(site, 400, true);
    std::string requests;
    size_t opened = 0;
    for (size_t id = 0; id < 400; ++id) {
        const unsigned choice = draw() % 10;
        const std::string page = fmt::format("p{}", opened == 0 ? 0 : 1 + draw() % opened);
        if (choice < 3 || opened == 0) {
            requests +=
                fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"open","params":{{"url":"{}"}}}})", id, pages[id]);
            ++opened;
        } else if (choice < 6) {
            requests +=
                fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"eval","params":{{"page_id":"{}",)"
                            R"("js":"(globalThis.k ??= []).push('y'.repeat(64 << 20) + k.length); k.length"}}}})",
                            id, page);
        } else if (choice < 8) {
            requests +=
                fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"read","params":{{"page_id":"{}"}}}})", id, page);
        } else if (choice < 9) {
            requests +=
                fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"close","params":{{"page_id":"{}"}}}})", id, page);
        } else {
            requests += fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"ping"}})", id);
        }
        requests += '\n';
    }
    // The ready line and one answer a request.
    const std::string serve = "\"$mavo\" serve | wc -l | grep -qx 401";
    const double serve_peak = peak_under_bound_mib(serve, requests);
    expect_within("peak memory of `mavo serve` over 400 mixed requests, against its bound", held("", serve_peak),
                  held("the bound", bound_mib), 1);
}

} // namespace mavo::bench
