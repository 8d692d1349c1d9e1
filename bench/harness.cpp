#include "harness.h"

#include "base/json.h"
#include "base/text.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>

namespace mavo::bench {

namespace {

/// Doubling linear work gives 2, and a little more once it outgrows a cache.
constexpr double LINEAR_GROWTH_LIMIT = 2.8;

std::map<std::string, void (*)()>& benchmarks() {
    static std::map<std::string, void (*)()> all;
    return all;
}

class MedianReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                seconds = run.GetAdjustedRealTime();
        }
    }

    double seconds = 0;
};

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
int rows_met = 0;

std::string describe_side(const Side& side) {
    return side.name.empty() ? side.figure : fmt::format("{}: {}", side.name, side.figure);
}

std::string describe_peak(const std::optional<double>& mib) {
    return mib ? describe_mib(*mib) : "–";
}

void add_row(std::string_view what, const Side& mavo, const Side* peer, std::string_view figure,
             std::string_view relation, std::string_view target, bool met) {
    rows_met += met ? 1 : 0;
    rows().push_back(fmt::format("| {} | {} | {} | {} | {} {} | {} | {} | {} |", what, describe_side(mavo),
                                 peer ? describe_side(*peer) : "–", figure, relation, target, met ? "yes" : "**no**",
                                 describe_peak(mavo.peak_mib), peer ? describe_peak(peer->peak_mib) : "–"));
    std::cerr << rows().back() << '\n';
}
} // namespace

double time_call(const std::function<void()>& work) {
    const auto loop = [&](benchmark::State& state) {
        for ([[maybe_unused]] auto iteration : state)
            work();
    };
    benchmark::RegisterBenchmark("work", loop)->UseRealTime()->Unit(benchmark::kSecond)->MinTime(0.1)->Repetitions(5);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter, "work");
    benchmark::ClearRegisteredBenchmarks();
    return reporter.seconds;
}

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

Cost measure(const test::Words& command, const test::RunOptions& options) {
    const test::TempDir files;
    test::Words with_time = {"time", "--format=%M", "--output", files.path("kib")};
    test::Words quoted;
    for (const std::string& word : command) {
        with_time.push_back(word);
        quoted.push_back(fmt::format("'{}'", replace_all(word, "'", R"('\'')")));
    }
    run_or_throw(with_time, options);
    run_or_throw({"hyperfine", "--shell=none", "--min-runs=3", "--max-runs=400", "--export-json", files.path("times"),
                  join(quoted, " ")},
                 options);
    const Json times = parse_json(files.read("times")).value();
    return {times.at("results").at(0).at("median").get<double>(), std::stod(files.read("kib")) / 1024};
}

Cost measure_mavo(test::Words args, const test::RunOptions& options) {
    args.insert(args.begin(), test::mavo_executable());
    return measure(args, options);
}

void expect_faster(std::string_view what, const Side& mavo, const Side& peer, double target) {
    const double ratio = peer.value / mavo.value;
    add_row(what, mavo, &peer, fmt::format("{:.2f}", ratio), "≥", fmt::format("{}", target), ratio >= target);
}

void expect_within(std::string_view what, const Side& mavo, const Side& peer, double limit) {
    const double ratio = mavo.value / peer.value;
    add_row(what, mavo, &peer, fmt::format("{:.2f}", ratio), "≤", fmt::format("{}", limit), ratio <= limit);
}

void expect_peak_below(std::string_view what, const Cost& mavo, double limit_mib) {
    const double peak = mavo.peak_mib.value();
    add_row(what, timed("", mavo), nullptr, describe_mib(peak), "≤", describe_mib(limit_mib), peak <= limit_mib);
}

void expect_linear(std::string_view what, size_t size, const std::function<Cost(size_t)>& cost_for) {
    const Cost small = cost_for(size);
    const Cost large = cost_for(size * 2);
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
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

bool register_benchmark(const char* name, void (*run)()) {
    return benchmarks().emplace(name, run).second;
}

} // namespace mavo::bench

int main(int argc, char** argv) {
    const std::vector<std::string_view> wanted(argv + 1, argv + argc);
    int status = 0;
    for (const auto& [name, run] : mavo::bench::benchmarks()) {
        if (!wanted.empty() && std::ranges::none_of(wanted, [&](auto part) { return name.contains(part); }))
            continue;
        std::cerr << "measuring " << name << '\n';
        try {
            run();
        } catch (const std::exception& error) {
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
