/*
 * Asks on /dev/tty rather than the standard streams, so a secret can be typed while those are
 * redirected.
 */
#include "cli/prompt.h"

#include <fcntl.h>
#include <termios.h>

namespace mavo::cli {

namespace {

/// A terminal passes on no longer line than this.
constexpr size_t LINE_LIMIT = 4096;

IoResult<Secret> ask(int terminal, std::string_view question) {
    TRY(write_all(terminal, question));
    return Secret::read(terminal, LINE_LIMIT, '\n');
}

} // namespace

IoResult<Secret> prompt_for_secret(std::string_view question) {
    const auto terminal = TRY(FileDescriptor::open("/dev/tty", O_RDWR));
    termios usual{};
    if (tcgetattr(terminal.get(), &usual) != 0)
        return last_io_error();
    termios silent = usual;
    // ECHONL still shows the newline that ends the answer, so later output starts on a fresh line.
    silent.c_lflag = (usual.c_lflag & ~ECHO) | ECHONL;
    if (tcsetattr(terminal.get(), TCSANOW, &silent) != 0)
        return last_io_error();
    auto answer = ask(terminal.get(), question);
    // Restored before the answer is looked at, so a failed read brings echo back too.
    tcsetattr(terminal.get(), TCSANOW, &usual);
    return answer;
}

} // namespace mavo::cli
