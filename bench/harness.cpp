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

void print_row(std::string_view what, double figure, std::string_view relation, double target, bool met,
               std::string_view detail) {
    std::cout << fmt::format("| {} | {:.2f} | {} {}{} | {} |", what, figure, relation, target, met ? "" : ", MISSED",
                             detail)
              << std::endl;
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

std::string Cost::describe() const {
    return fmt::format("{}, {:.1f} MiB", describe_time(seconds), peak_mib);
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

void expect_at_least(std::string_view what, double figure, double target, std::string_view detail) {
    print_row(what, figure, "≥", target, figure >= target, detail);
}

void expect_at_most(std::string_view what, double figure, double target, std::string_view detail) {
    print_row(what, figure, "≤", target, figure <= target, detail);
}

void expect_linear(std::string_view what, size_t size, const std::function<double(size_t)>& seconds_for) {
    const double small = seconds_for(size);
    const double large = seconds_for(size * 2);
    expect_at_most(fmt::format("{}: growth when doubled", what), large / small, LINEAR_GROWTH_LIMIT,
                   fmt::format("{} for {}, {} for {}", describe_time(small), size, describe_time(large), size * 2));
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

bool register_benchmark(const char* name, void (*run)()) {
    return benchmarks().emplace(name, run).second;
}

} // namespace mavo::bench

int main(int argc, char** argv) {
    const std::vector<std::string_view> wanted(argv + 1, argv + argc);
    int status = 0;
    std::cout << "| what | figure | target | measured |\n|---|---|---|---|" << std::endl;
    for (const auto& [name, run] : mavo::bench::benchmarks()) {
        if (!wanted.empty() && std::ranges::none_of(wanted, [&](auto part) { return name.contains(part); }))
            continue;
        try {
            run();
        } catch (const std::exception& error) {
            std::cerr << name << ": " << error.what() << '\n';
            status = 1;
        }
    }
    return status;
}
