// `mavo serve` and `mavo batch` as users run them, with one thing more for page code: `overstay(ms)`, which holds it
// away from the interrupt that long (support/overstay.h). The tests leave engines running with it, however well the
// engine polls.
//
//   mavo-overstaying serve METHOD_LIMIT_MS
//   mavo-overstaying batch ARGUMENTS...

#include "base/number.h"
#include "cli/batch.h"
#include "cli/output.h"
#include "cli/process_main.h"
#include "cli/serve/server.h"
#include "support/overstay.h"

#include <chrono>
#include <string>
#include <vector>

namespace mavo::cli {
namespace {

ExitCode dispatch(std::vector<std::string> words) {
    if (words.size() == 2 && words[0] == "serve") {
        if (const auto limit = parse_u64(words[1]))
            return serve::run_server(std::chrono::milliseconds(*limit), test::give_overstay);
    }
    if (!words.empty() && words[0] == "batch") {
        const auto options = parse_batch_args(Args(words).subspan(1));
        if (!options)
            return usage_error("{}", options.error().message);
        return run_batch(*options, test::give_overstay);
    }
    return usage_error("usage: mavo-overstaying serve METHOD_LIMIT_MS | mavo-overstaying batch ARGUMENTS...");
}

} // namespace
} // namespace mavo::cli

int main(int argc, char** argv) {
    return mavo::cli::run_process(argc, argv, mavo::cli::dispatch);
}
