/*
 * Runs a command in a process group of its own, with its three standard streams bound to files in
 * a temporary folder, and gathers its status, output and times into an Outcome. The run_ functions
 * build on one another down to run_program, which starts a Process and waits for it. Waiting reaps
 * the leader, then fails the test for group members that stay behind, and then reads the output.
 * Files in place of pipes mean that a child with much to say does not block on a reader.
 */
#include "support/process.h"

#include "base/environment.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <thread>

namespace mavo::test {

namespace {

// The child gets the caller's variables and the few named here, not the whole environment of the
// test. As emplace keeps an entry that exists, a value from the caller wins over each default
// below.
Words child_environment(std::map<std::string, std::string> variables) {
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const auto value = environment_variable(name))
            variables.emplace(name, *value);
    }
    // A client that heeds these variables is sent to a loopback port where normally nothing
    // listens, so a request to an outside host fails at once, while no_proxy lets loopback be
    // reached directly.
    variables.emplace("http_proxy", "http://127.0.0.1:1");
    variables.emplace("https_proxy", "http://127.0.0.1:1");
    variables.emplace("no_proxy", "localhost,127.0.0.0/8,::1");

    Words entries;
    for (const auto& [name, value] : variables)
        entries.push_back(fmt::format("{}={}", name, value));
    return entries;
}

// The pointers borrow from `words`, which must outlive their use. The null at the end is how
// posix_spawnp finds where the list stops.
std::vector<char*> pointers_to(const Words& words) {
    std::vector<char*> pointers;
    for (const std::string& word : words)
        pointers.push_back(const_cast<char*>(word.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

/// What a process that has exited and not yet been reaped still shows; it holds nothing and writes nothing.
bool is_exited(char state) {
    return state == 'Z' || state == 'X';
}

/// What a file of /proc holds, or nothing where the process it tells of has gone meanwhile.
std::string read_proc_file(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return text;
}

/// The processes of the group `group` that are still running, each as its number and command line.
std::vector<std::string> running_in_group(pid_t group) {
    std::vector<std::string> found;
    DIR* processes = opendir("/proc");
    if (!processes)
        return found;
    while (const dirent* entry = readdir(processes)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = read_proc_file("/proc/" + pid + "/stat");
        // "pid (command) state parent group …": the command may hold anything, so the fields are read after its end.
        const size_t end = stat.rfind(')');
        char state = 0;
        long parent = 0, its_group = 0;
        if (end == std::string::npos ||
            std::sscanf(stat.c_str() + end + 1, " %c %ld %ld", &state, &parent, &its_group) != 3 ||
            its_group != group || is_exited(state))
            continue;
        std::string command = read_proc_file("/proc/" + pid + "/cmdline");
        // The kernel ends each argument with a NUL, which would garble the failure message.
        std::ranges::replace(command, '\0', ' ');
        found.push_back(pid + " " + command);
    }
    closedir(processes);
    return found;
}

/// Fails the running test for every process of `group` still there a moment after its leader ended (one that was
/// told to stop is given that moment), then kills them all.
void expect_group_ended(pid_t group) {
    std::vector<std::string> left = running_in_group(group);
    // Up to 20 looks 50 ms apart give stragglers about a second, and the loop ends as soon as none
    // is left.
    for (int look = 0; look < 20 && !left.empty(); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = running_in_group(group);
    }
    if (left.empty())
        return;
    kill(-group, SIGKILL);
    std::string listed;
    for (const std::string& process : left)
        listed += (listed.empty() ? "" : "; ") + process;
    ADD_FAILURE() << "the program left running what it started: " << listed;
}

} // namespace

Json Outcome::json() const {
    auto value = parse_json(out, 1024);
    if (!value)
        throw std::runtime_error(fmt::format("{}\nstdout: {}\nstderr: {}", value.error().message, out, err));
    return std::move(*value);
}

std::ostream& operator<<(std::ostream& stream, const Outcome& outcome) {
    return stream << "status " << outcome.status << "\nstdout: " << outcome.out << "\nstderr: " << outcome.err;
}

Process::Process(const Words& command, const RunOptions& options) {
    // Without a directory of the caller's, the command works in a fresh one, and what it leaves
    // there goes when files_ does.
    const std::string directory = options.directory.empty() ? files_.path("work") : options.directory;
    std::filesystem::create_directories(directory);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, files_.write("in", options.input).c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, files_.path("out").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, files_.path("err").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    // The child leads a group of its own, which everything it starts joins unless it asks for another.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Zero makes the child's own pid the number of its group, so pid_ serves for both.
    posix_spawnattr_setpgroup(&attributes, 0);

    const Words environment = child_environment(options.env);
    start_ = std::chrono::steady_clock::now();
    // The error is returned, not left in errno. Both temporary pointer lists live until the call
    // is over.
    const int error = posix_spawnp(&pid_, command.front().c_str(), &actions, &attributes, pointers_to(command).data(),
                                   pointers_to(environment).data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // A throw here skips the destructor, which is right as there is no child to kill; files_ is
    // still cleaned up.
    if (error != 0)
        throw std::system_error(error, std::generic_category(), command.front());
}

Process::~Process() {
    // After wait() pid_ is -1, and negating that would send the signal to process 1.
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

Outcome Process::wait() {
    int status = 0;
    rusage usage{};
    // Given up before the wait, so that the destructor does not signal or reap a pid that may
    // belong to another process by then, even if a later step throws.
    const pid_t group = std::exchange(pid_, -1);
    // wait4 also reports the processor time of this child and of the descendants that it waited
    // for.
    wait4(group, &status, 0, &usage);
    // Taken before the look for stragglers, whose sleeps would otherwise count as run time.
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    const auto seconds = [](const timeval& time) {
        return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
    };
    expect_group_ended(group);
    // A death by signal is told as shells do: SIGKILL, which is 9, gives 137.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), files_.read("out"), files_.read("err"),
            wall, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

Outcome run_program(const Words& command, const RunOptions& options) {
    return Process(command, options).wait();
}

Outcome run_mavo(Words args, const RunOptions& options) {
    args.insert(args.begin(), mavo_executable());
    return run_program(args, options);
}

Outcome run_shell(const std::string& script, RunOptions options) {
    // Scripts call the executables as "$mavo" and "$overstaying"; a caller that has set either
    // name keeps its own value.
    options.env.emplace("mavo", mavo_executable());
    options.env.emplace("overstaying", overstaying_executable());
    return run_program({"bash", "-c", script}, options);
}

Outcome run_capped(const CappedRun& run) {
    // The cap is in KiB of address space and holds for the shell and what it starts. If it cannot
    // be set, `&&` keeps the script from starting without it.
    const Outcome outcome = run_shell(fmt::format("ulimit -v {} && {}", run.cap, run.script));
    EXPECT_EQ(outcome.status, run.status) << run.input << outcome;
    return outcome;
}

} // namespace mavo::test
