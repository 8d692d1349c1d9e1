#pragma once

#include "base/file.h"
#include "base/json_fwd.h"
#include "support/paths.h"

#include <sys/types.h>

#include <chrono>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace mavo::test {

/// Whether this is a sanitizer's build, which reserves far more address space than a test's cap allows and takes
/// several times as long over inputs of tens of megabytes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool UNDER_SANITIZER = true;
#else
inline constexpr bool UNDER_SANITIZER = false;
#endif

using Words = std::vector<std::string>;

struct RunOptions {
    /// All of standard input.
    std::string input;
    /// Beside these, a child gets only PATH, the sanitizers' settings, and proxy variables that send whatever is not
    /// meant for loopback to a closed port.
    std::map<std::string, std::string> env;
    /// A fresh folder when empty.
    std::string directory;
};

struct Outcome {
    /// 128 and the signal's number for a process that was killed.
    int status = 0;
    std::string out;
    std::string err;
    /// From the start to the end of the process, and the processor time it used in all, which tells how much of a
    /// processor a machine under load gave it.
    std::chrono::microseconds wall{0};
    std::chrono::microseconds processor{0};

    /// Standard output, which must be one JSON value.
    Json json() const;
};

std::ostream& operator<<(std::ostream& stream, const Outcome& outcome);

/// A running program in a process group of its own, which is killed whole with its owner. Its output goes to files, so
/// it never waits for a reader. Whatever the program started and left running when it ended fails the test that ran
/// it: a writer left behind goes on filling the disk long after the test has passed.
class Process {
public:
    explicit Process(const Words& command, const RunOptions& options = {});
    Process(const Process&) = delete;
    ~Process();

    Outcome wait();

private:
    TempDir files_;
    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point start_;
};

Outcome run_program(const Words& command, const RunOptions& options = {});
Outcome run_mavo(Words args, const RunOptions& options = {});
/// Runs a bash script in which `$mavo` is the executable and `$overstaying` its server and batch whose page code may
/// call `overstay` (overstay.h), for what needs pipes or redirections.
Outcome run_shell(const std::string& script, RunOptions options = {});

/// One run of a shell script under a cap on its address space, and how it is to end.
struct CappedRun {
    std::string input;
    /// In kilobytes, as `ulimit -v` takes it.
    int cap;
    std::string script;
    int status;
    std::string shown;
};

/// Runs it with `run_shell` and checks its status; what it shows is for the caller to look for.
Outcome run_capped(const CappedRun& run);

} // namespace mavo::test
