#include "base/text.h"
#include "harness.h"
#include "support/site.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace mavo::bench {

namespace {

constexpr size_t CORES = 8;

/// `mavo batch open` over `count` loopback URLs of the same large page, each with a query of its own.
test::Words batch_over(const test::Site& site, size_t count, size_t parallel) {
    test::Words command = {test::mavo_executable(), "batch", "open", "--parallel", std::to_string(parallel)};
    for (size_t i = 0; i < count; ++i)
        command.push_back(site.url(fmt::format("/page?n={}", i)));
    return command;
}

/// The same command on the first `CORES` processors alone, where the machine has that many.
test::Words on_cores(test::Words command) {
    const size_t cores = std::min<size_t>(CORES, std::max(1u, std::thread::hardware_concurrency()));
    command.insert(command.begin(), {"taskset", "--cpu-list", fmt::format("0-{}", cores - 1)});
    return command;
}

/// Fails unless every row of the run is a page.
void expect_pages(const test::Words& command, size_t count) {
    const test::Outcome outcome = test::run_program(command);
    const size_t rows = outcome.out.empty() ? 0 : split(outcome.out, '\n').size() - 1;
    if (outcome.status != 0 || rows != count || !outcome.err.empty() || outcome.out.contains("\"ok\":false"))
        throw std::runtime_error(fmt::format("the batch did not open every page: {}", outcome.out + outcome.err));
}

/// The median over a few runs of the peak resident size, in MiB: with workers in parallel, it depends on how many
/// of them hold a page at the same moment.
double median_peak_mib(const test::Words& command) {
    std::vector<double> peaks;
    for (int run = 0; run < 5; ++run) {
        const test::TempDir files;
        // The rows of 800 large pages pass what a test may read back, and only the peak is wanted here.
        test::Words with_time = {"sh", "-c", R"(exec time --format=%M --output "$0" "$@" >/dev/null)",
                                 files.path("kib")};
        with_time.insert(with_time.end(), command.begin(), command.end());
        if (const test::Outcome outcome = test::run_program(with_time); outcome.status != 0)
            throw std::runtime_error("the batch failed: " + outcome.err);
        peaks.push_back(std::stod(files.read("kib")) / 1024);
    }
    std::ranges::sort(peaks);
    return peaks[peaks.size() / 2];
}

} // namespace

MAVO_BENCHMARK(batch_of_large_pages) {
    test::Site site;
    const auto html = std::make_shared<const std::string>(test::contents_of(saved_pages() / "wikipedia-2.html"));
    site.route("/page", [html](const test::SiteRequest&) { return test::SiteResponse{.body = *html}; });

    constexpr size_t URLS = 64;
    expect_pages(batch_over(site, URLS, CORES), URLS);
    const Cost one = measure(on_cores(batch_over(site, URLS, 1)));
    const Cost eight = measure(on_cores(batch_over(site, URLS, CORES)));
    expect_faster(fmt::format("`mavo batch open` of {} pages of 1 MB on {} cores: throughput of --parallel {}", URLS,
                              CORES, CORES),
                  timed(fmt::format("--parallel {}", CORES), eight), timed("--parallel 1", one), 4);
    // A worker holds one page at a time, so of what the batch holds only the list grows with it: a few hundred URLs
    // more are a few KB. With several workers the peak is that of the pages they hold at one moment, which a run must
    // be long enough to reach: past 200 URLs it levels off below eight pages' worth, however many more there are.
    struct Runs {
        size_t parallel, few, many;
        double limit;
    };
    for (const Runs runs : {Runs{1, 50, 200, 1.05}, Runs{CORES, 200, 800, 1.1}}) {
        const double few = median_peak_mib(batch_over(site, runs.few, runs.parallel));
        const double many = median_peak_mib(batch_over(site, runs.many, runs.parallel));
        expect_within(fmt::format("peak memory of `mavo batch open --parallel {}`, median of 5: growth with the URLs",
                                  runs.parallel),
                      held(fmt::format("{} URLs", runs.many), many), held(fmt::format("{} URLs", runs.few), few),
                      runs.limit);
    }
}

MAVO_BENCHMARK(batch_of_quick_pages_beside_a_slow_one) {
    // The slow page answers once every quick page of its run has been answered, so that the batch beside it takes as
    // long as its quick rows do: a row that waited for the turns of the slow one's transfer would show here.
    constexpr size_t QUICK = 64;
    test::Site site;
    auto answered = std::make_shared<std::atomic<size_t>>(0);
    site.route("/quick", [answered](const test::SiteRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++*answered;
        return test::SiteResponse{.body = "<title>Quick</title><h1>Quick</h1>"};
    });
    site.route("/slow", [answered](const test::SiteRequest&) {
        const size_t until = *answered / QUICK * QUICK + QUICK;
        while (*answered < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return test::SiteResponse{.body = "<title>Slow</title><h1>Slow</h1>"};
    });
    test::Words alone = {test::mavo_executable(), "batch", "open", "--parallel", std::to_string(CORES - 1)};
    for (size_t i = 0; i < QUICK; ++i)
        alone.push_back(site.url(fmt::format("/quick?n={}", i)));
    test::Words beside = alone;
    beside[4] = std::to_string(CORES);
    beside.insert(beside.begin() + 5, site.url("/slow"));
    expect_pages(beside, QUICK + 1);
    const Cost quick = measure(alone);
    const Cost with_slow = measure(beside);
    expect_within(fmt::format("`mavo batch open` of {} pages that answer in 50 ms beside one that answers after them "
                              "all, on {} slots: time against the {} on {} slots alone",
                              QUICK, CORES, QUICK, CORES - 1),
                  timed("beside the slow one", with_slow), timed("alone", quick), 1.1);
}

} // namespace mavo::bench
