#include "support/process.h"

#include "base/environment.h"
#include "base/json.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <ostream>

namespace mavo::test {

namespace {

Words child_environment(std::map<std::string, std::string> variables) {
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const auto value = environment_variable(name))
            variables.emplace(name, *value);
    }
    variables.emplace("http_proxy", "http://127.0.0.1:1");
    variables.emplace("https_proxy", "http://127.0.0.1:1");
    variables.emplace("no_proxy", "localhost,127.0.0.0/8,::1");

    Words entries;
    for (const auto& [name, value] : variables)
        entries.push_back(fmt::format("{}={}", name, value));
    return entries;
}

std::vector<char*> pointers_to(const Words& words) {
    std::vector<char*> pointers;
    for (const std::string& word : words)
        pointers.push_back(const_cast<char*>(word.c_str()));
    pointers.push_back(nullptr);
    return pointers;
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
    const std::string directory = options.directory.empty() ? files_.path("work") : options.directory;
    std::filesystem::create_directories(directory);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, files_.write("in", options.input).c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, files_.path("out").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, files_.path("err").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    const Words environment = child_environment(options.env);
    start_ = std::chrono::steady_clock::now();
    const int error = posix_spawnp(&pid_, command.front().c_str(), &actions, nullptr, pointers_to(command).data(),
                                   pointers_to(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), command.front());
}

Process::~Process() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

Outcome Process::wait() {
    int status = 0;
    rusage usage{};
    wait4(std::exchange(pid_, -1), &status, 0, &usage);
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    const auto seconds = [](const timeval& time) {
        return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
    };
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
    options.env.emplace("mavo", mavo_executable());
    options.env.emplace("overstaying", overstaying_executable());
    return run_program({"bash", "-c", script}, options);
}

} // namespace mavo::test
