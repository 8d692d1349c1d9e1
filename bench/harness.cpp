/*
 * Runs the registered benchmarks and reports each expectation as a row of a Markdown table.
 * Benchmarks enter a shared map during static initialization, so `main` finds them there and picks
 * by name. Work inside this process is timed by Google Benchmark, while whole commands go through
 * hyperfine for time and `time` for peak memory. The measured costs become sides, the expectations
 * divide one side by the other, and the rows with their count of met targets stay in shared state
 * until `main` prints them. A missed target shows in the table but leaves the exit status alone;
 * an exception sets it to 1.
 */
#include "harness.h"

#include "base/json.h"
#include "base/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <map>

namespace mavo::bench {

namespace {

/// Doubling linear work gives 2, and a little more once it outgrows a cache.
constexpr double LINEAR_GROWTH_LIMIT = 2.8;

// A static inside the function, because other translation units register during their own static
// initialization, in no fixed order: the first caller constructs the map. Its order makes
// benchmarks run sorted by name.
std::map<std::string, void (*)()>& benchmarks() {
    static std::map<std::string, void (*)()> all;
    return all;
}

// Keeps the median instead of printing it. With repetitions, the library also reports aggregates
// as runs, told apart by `aggregate_name`.
class MedianReporter : public benchmark::BenchmarkReporter {
public:
    // False would make the library skip the runs.
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                seconds = run.GetAdjustedRealTime();
        }
    }

    // In seconds, because `time_call` sets that unit; the adjusted time comes in the unit of the
    // benchmark.
    double seconds = 0;
};

// The exception leaves the current benchmark and is caught in `main`, which goes on with the next
// one.
test::Outcome run_or_throw(const test::Words& command, const test::RunOptions& options) {
    test::Outcome outcome = test::run_program(command, options);
    if (outcome.status != 0)
        throw std::runtime_error(fmt::format("{} failed: {}", join(command, " "), outcome.err));
    return outcome;
}

/// The rows so far, printed as one table once every benchmark has run.
std::vector<std::string>& rows() {
    static std::vector<std::string> all;
    return all;
}
// Changes together with `rows()` in `add_row`, so the closing summary can set one against the
// other.
int rows_met = 0;

std::string describe_side(const Side& side) {
    return side.name.empty() ? side.figure : fmt::format("{}: {}", side.name, side.figure);
}

std::string describe_peak(const std::optional<double>& mib) {
    return mib ? describe_mib(*mib) : "–";
}

// `peer` is null where a figure is held against a fixed limit; both peer cells then show a dash.
// The cells must stay in step with the header that `main` prints; relation and target share one.
void add_row(std::string_view what, const Side& mavo, const Side* peer, std::string_view figure,
             std::string_view relation, std::string_view target, bool met) {
    rows_met += met ? 1 : 0;
    rows().push_back(fmt::format("| {} | {} | {} | {} | {} {} | {} | {} | {} |", what, describe_side(mavo),
                                 peer ? describe_side(*peer) : "–", figure, relation, target, met ? "yes" : "**no**",
                                 describe_peak(mavo.peak_mib), peer ? describe_peak(peer->peak_mib) : "–"));
    // Progress goes to stderr at once, which leaves stdout to the finished table.
    std::cerr << rows().back() << '\n';
}
} // namespace

double time_call(const std::function<void()>& work) {
    const auto loop = [&](benchmark::State& state) {
        for ([[maybe_unused]] auto iteration : state)
            work();
    };
    // Five repetitions of at least 0.1 s each, by wall clock, from which the library computes the
    // median.
    benchmark::RegisterBenchmark("work", loop)->UseRealTime()->Unit(benchmark::kSecond)->MinTime(0.1)->Repetitions(5);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter, "work");
    // The registry is global to the library: without this, the next call would run this `work`
    // again beside its own.
    benchmark::ClearRegisteredBenchmarks();
    return reporter.seconds;
}

// Keeps about three digits: 0.00467 s gives "4.67 ms", 0.0467 s "46.7 ms" and 0.467 s "467 ms".
std::string describe_time(double seconds) {
    return fmt::format("{:.{}f} ms", seconds * 1000, seconds < 0.01 ? 2 : seconds < 0.1 ? 1 : 0);
}

std::string describe_mib(double mib) {
    return fmt::format("{:.1f} MiB", mib);
}

Side timed(std::string name, const Cost& cost) {
    return {std::move(name), cost.seconds, describe_time(cost.seconds), cost.peak_mib};
}

Side held(std::string name, double mib) {
    return {std::move(name), mib, describe_mib(mib), std::nullopt};
}

namespace {

// The peak resident size of one run, in MiB.
double peak_of(const test::Words& command, const test::RunOptions& options) {
    const test::TempDir files;
    // The figure goes to a file, apart from whatever the command writes to stderr.
    test::Words with_time = {"time", "--format=%M", "--output", files.path("kib")};
    with_time.insert(with_time.end(), command.begin(), command.end());
    run_or_throw(with_time, options);
    // `%M` is in KiB, so 6144 becomes 6 MiB.
    return std::stod(files.read("kib")) / 1024;
}

// The times of runs in a row, for up to three seconds and at least three times, with hyperfine's own median.
struct Runs {
    std::vector<double> times;
    double median = 0;
};

// `limits` holds hyperfine options separated by single spaces, each passed on as a word of its
// own.
Runs runs_of(const test::Words& command, const test::RunOptions& options, std::string_view limits) {
    const test::TempDir files;
    test::Words quoted;
    // Hyperfine takes the command as one string and splits it again by shell rules, even without a
    // shell. Quoting keeps each word whole: `it's` becomes `'it'\''s'`.
    for (const std::string& word : command)
        quoted.push_back(fmt::format("'{}'", replace_all(word, "'", R"('\'')")));
    test::Words hyperfine = {"hyperfine", "--shell=none", "--export-json", files.path("times")};
    for (const std::string_view limit : split(limits, ' '))
        hyperfine.emplace_back(limit);
    hyperfine.push_back(join(quoted, " "));
    run_or_throw(hyperfine, options);
    const Json result = parse_json(files.read("times")).value().at("results").at(0);
    return {result.at("times").get<std::vector<double>>(), result.at("median").get<double>()};
}

// Takes a copy because `nth_element` reorders it. The list must not be empty; of an even count it
// gives the upper middle, so 1, 2, 3, 4 gives 3.
double median_of(std::vector<double> times) {
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

} // namespace

Cost measure(const test::Words& command, const test::RunOptions& options) {
    // The peak comes from a run of its own, which keeps the `time` wrapper out of the timed runs.
    const double peak = peak_of(command, options);
    return {runs_of(command, options, "--min-runs=3 --max-runs=400").median, peak};
}

std::pair<Cost, Cost> measure_in_turns(const test::Words& first, const test::Words& second,
                                       const test::RunOptions& options) {
    // Each turn gives both commands a block of runs in a row, as `measure` does; ten blocks of each in turn let a
    // machine whose speed drifts over seconds slow both sides alike.
    constexpr int TURNS = 10;
    // At most 40 runs a block, so over ten turns each side gathers between 30 and 400 times. The
    // median is taken over all of them pooled, not over block medians.
    constexpr std::string_view BLOCK = "--warmup=3 --min-runs=3 --max-runs=40";
    std::vector<double> first_times;
    std::vector<double> second_times;
    for (int turn = 0; turn < TURNS; ++turn) {
        std::ranges::copy(runs_of(first, options, BLOCK).times, std::back_inserter(first_times));
        std::ranges::copy(runs_of(second, options, BLOCK).times, std::back_inserter(second_times));
    }
    return {{median_of(first_times), peak_of(first, options)}, {median_of(second_times), peak_of(second, options)}};
}

Cost measure_mavo(test::Words args, const test::RunOptions& options) {
    args.insert(args.begin(), test::mavo_executable());
    return measure(args, options);
}

void expect_faster(std::string_view what, const Side& mavo, const Side& peer, double target) {
    // The unrounded ratio decides: 4.996 against a target of 5 prints as 5.00 and is still not
    // met.
    const double ratio = peer.value / mavo.value;
    add_row(what, mavo, &peer, fmt::format("{:.2f}", ratio), "≥", fmt::format("{}", target), ratio >= target);
}

void expect_within(std::string_view what, const Side& mavo, const Side& peer, double limit) {
    const double ratio = mavo.value / peer.value;
    add_row(what, mavo, &peer, fmt::format("{:.2f}", ratio), "≤", fmt::format("{}", limit), ratio <= limit);
}

void expect_peak_below(std::string_view what, const Cost& mavo, double limit_mib) {
    // Throws if the cost has no peak, as one built from `time_call` alone has none.
    const double peak = mavo.peak_mib.value();
    add_row(what, timed("", mavo), nullptr, describe_mib(peak), "≤", describe_mib(limit_mib), peak <= limit_mib);
}

void expect_linear(std::string_view what, size_t size, const std::function<Cost(size_t)>& cost_for) {
    const Cost small = cost_for(size);
    const Cost large = cost_for(size * 2);
    // The doubled size stands on mavo's side and the smaller one on the peer's, so the ratio is
    // the growth: 30 ms over 15 ms gives 2.
    expect_within(fmt::format("{}: growth when the size doubles", what),
                  timed(fmt::format("n = {}", with_thousands(size * 2)), large),
                  timed(fmt::format("n = {}", with_thousands(size)), small), LINEAR_GROWTH_LIMIT);
}

std::filesystem::path saved_pages() {
    auto folder = test::find_shared_data("pages");
    if (!folder)
        throw std::runtime_error("../shared/data/pages is absent");
    return *folder;
}

std::string repeat(std::string_view text, size_t count) {
    std::string result;
    while (count-- > 0)
        result += text;
    return result;
}

std::string with_thousands(size_t number) {
    std::string digits = std::to_string(number);
    // Works from the right, so positions still to come do not shift: 1234567 becomes 1234,567,
    // then 1,234,567. Stopping at 3 keeps 100 free of a leading comma.
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

bool register_benchmark(const char* name, void (*run)()) {
    // A name already present keeps its first function, and the result is false. `MAVO_BENCHMARK`
    // needs a value to initialize its static with.
    return benchmarks().emplace(name, run).second;
}

} // namespace mavo::bench

int main(int argc, char** argv) {
    const std::vector<std::string_view> wanted(argv + 1, argv + argc);
    int status = 0;
    for (const auto& [name, run] : mavo::bench::benchmarks()) {
        // Without arguments every benchmark runs.
        if (!wanted.empty() && std::ranges::none_of(wanted, [&](auto part) { return name.contains(part); }))
            continue;
        std::cerr << "measuring " << name << '\n';
        try {
            run();
        } catch (const std::exception& error) {
            // Rows added before the exception stay in the table.
            std::cerr << name << ": " << error.what() << '\n';
            status = 1;
        }
    }
    std::cout << "| what | mavo | peer | ratio | target | met | mavo peak | peer peak |\n"
                 "|---|---|---|---|---|---|---|---|\n";
    for (const std::string& row : mavo::bench::rows())
        std::cout << row << '\n';
    std::cout << fmt::format("\n{} of {} targets met.", mavo::bench::rows_met, mavo::bench::rows().size()) << std::endl;
    return status;
}
