#include "cli/output.h"

#include "base/file.h"
#include "base/json.h"
#include "base/text.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace mavo::cli {

namespace {

std::mutex output_mutex;
bool has_printed = false;

/// What a write of a long text takes at a time, and the most that short pieces are gathered in before they are
/// written: a block of the allocator's medium pages, since under a limit on the address space it maps a page of 4 MiB
/// for the first block of each larger size.
constexpr size_t WRITTEN_PIECE_SIZE = 48 * 1024;
constexpr size_t GATHERED_SIZE = 56 * 1024;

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

/// A result can be several times as long as the page it tells of, so it is printed as it is written.
template <class Value>
void print_pretty(const Value& value) {
    const bool printed = try_print_written([&](const JsonSink& sink) {
        write_pretty_json(value, sink);
        sink("\n");
    });
    if (!printed)
        exit_now(ExitCode::Success);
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

bool try_print_written(const std::function<void(const JsonSink&)>& write) {
    const std::lock_guard lock(output_mutex);
    // Short pieces are gathered, so that a short text still goes out in one write; a long one goes out as it comes.
    std::string gathered;
    bool open = true;
    const JsonSink sink = [&](std::string_view piece) {
        const bool long_piece = piece.size() >= WRITTEN_PIECE_SIZE;
        if (open && !gathered.empty() && (long_piece || gathered.size() + piece.size() > GATHERED_SIZE)) {
            open = write_to_stdout(gathered);
            gathered.clear();
        }
        if (!open)
            return;
        if (long_piece) {
            open = write_to_stdout(piece);
            return;
        }
        // Doubling would pass the size of a medium block.
        if (const size_t size = gathered.size() + piece.size(); size > gathered.capacity())
            gathered.reserve(std::min(GATHERED_SIZE, std::max(size, 2 * gathered.capacity())));
        gathered += piece;
        if (gathered.size() >= WRITTEN_PIECE_SIZE) {
            open = write_to_stdout(gathered);
            gathered.clear();
        }
    };
    write(sink);
    return open && (gathered.empty() || write_to_stdout(gathered));
}

void print_only_and_exit(std::string_view text, ExitCode code) {
    const std::lock_guard lock(output_mutex);
    if (!has_printed)
        exit_now(write_to_stdout(text) ? code : ExitCode::Success);
}

void print_json_pretty(const Json& value) {
    print_pretty(value);
}

void print_json_pretty(const OrderedJson& value) {
    print_pretty(value);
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
    // nothing to obey. A quote that must not break its line either is escaped where it is made. A long message, which
    // lists what a page holds, is written some lines at a time rather than copied whole.
    std::string kept;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        kept += escape_control_characters(text.substr(start, end - start));
        if (end < text.size())
            kept += '\n';
        start = end + 1;
        // There is nowhere left to report a failure of these writes.
        if (kept.size() >= WRITTEN_PIECE_SIZE || start >= text.size()) {
            (void)write_all(STDERR_FILENO, kept);
            kept.clear();
        }
    }
}

} // namespace mavo::cli
