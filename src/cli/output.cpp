#include "cli/output.h"

#include "base/file.h"
#include "base/json.h"
#include "base/text.h"

#include <unistd.h>

#include <mutex>

namespace mavo::cli {

namespace {

std::mutex output_mutex;
bool has_printed = false;

/// Other threads may still be running, so nothing is destroyed on the way out.
[[noreturn]] void exit_now(ExitCode code) {
    _exit(code.status());
}

bool write_to_stdout(std::string_view text) {
    has_printed = true;
    const auto written = write_all(STDOUT_FILENO, text);
    if (!written && written.error().kind != std::errc::broken_pipe)
        exit_now(failure("failed to write output: {}", written.error().message));
    return written.has_value();
}

} // namespace

void print(std::string_view text) {
    if (!try_print(text))
        exit_now(ExitCode::Success);
}

bool try_print(std::string_view text) {
    const std::lock_guard lock(output_mutex);
    return write_to_stdout(text);
}

void print_only_and_exit(std::string_view text, ExitCode code) {
    const std::lock_guard lock(output_mutex);
    if (!has_printed)
        exit_now(write_to_stdout(text) ? code : ExitCode::Success);
}

void print_json_pretty(const Json& value) {
    print(to_pretty_json(value) + '\n');
}

void print_json_pretty(const OrderedJson& value) {
    print(to_pretty_json(value) + '\n');
}

void print_json_line(const Json& value) {
    print(to_compact_json(value) + '\n');
}

void print_json_line(const OrderedJson& value) {
    print(to_compact_json(value) + '\n');
}

ExitCode print_result(const Json& value) {
    print_json_pretty(value);
    return ExitCode::Success;
}

void print_to_stderr(std::string_view text) {
    // Whatever a message quotes of a file, a page or an argument, its lines stay lines and the terminal is sent
    // nothing to obey. A quote that must not break its line either is escaped where it is made.
    std::string kept;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        kept += escape_control_characters(text.substr(start, end - start));
        if (end < text.size())
            kept += '\n';
        start = end + 1;
    }
    // There is nowhere left to report a failure of this write.
    (void)write_all(STDERR_FILENO, kept);
}

} // namespace mavo::cli
