#include "cli/shell.h"

#include "base/file.h"
#include "base/text.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace mavo::cli {

namespace {

std::optional<pid_t> start_shell(const std::string& command, const posix_spawn_file_actions_t* redirections) {
    // We ignore SIGPIPE, and a child that inherited this would break the pipelines it runs.
    sigset_t restored;
    sigemptyset(&restored);
    sigaddset(&restored, SIGPIPE);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigdefault(&attributes, &restored);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    const char* const words[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    const int error = posix_spawnp(&child, "sh", redirections, &attributes, const_cast<char* const*>(words), environ);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? std::optional(child) : std::nullopt;
}

/// Takes the descriptor so that, once this returns, only the child can write to it.
std::optional<pid_t> start_shell_writing_to(const std::string& command, FileDescriptor output) {
    posix_spawn_file_actions_t redirections;
    posix_spawn_file_actions_init(&redirections);
    posix_spawn_file_actions_adddup2(&redirections, output.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&redirections, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&redirections, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto child = start_shell(command, &redirections);
    posix_spawn_file_actions_destroy(&redirections);
    return child;
}

bool wait_for_success(std::optional<pid_t> child) {
    if (!child)
        return false;
    int status = 0;
    while (waitpid(*child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool run_shell(const std::string& command) {
    return wait_for_success(start_shell(command, nullptr));
}

std::optional<std::string> run_command_output(const std::string& command) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    const FileDescriptor reader(ends[0]);
    const auto child = start_shell_writing_to(command, FileDescriptor(ends[1]));
    const auto output = read_to_end(reader.get());
    if (!wait_for_success(child) || !output)
        return std::nullopt;
    return decode_utf8_lossy(*output);
}

} // namespace mavo::cli
