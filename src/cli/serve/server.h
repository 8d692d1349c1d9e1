#pragma once

#include "base/file.h"
#include "base/json_fwd.h"
#include "base/memory_account.h"
#include "base/result.h"
#include "cli/engines.h"
#include "cli/exit_code.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mavo::cli::serve {

class ServeState;

/// JSON-RPC 2.0 over standard input and output, one request a line, handled one at a time and answered in order.
/// Announces itself with a "ready" line first. Status 0 at the end of input or when the reader has gone; 1 when
/// standard input cannot be read or is not UTF-8. `method_limit` bounds each method that fetches or runs a page, and
/// `engine_hook` sees each engine made.
ExitCode run_server(std::chrono::milliseconds method_limit, EngineHook engine_hook = {});

/// The response line to one request line, which is not blank: a result or an error, never nothing. It has no line
/// feed.
std::string handle_request(ServeState& state, std::string_view line);

class LineReader;

/// Answers each line that is not blank, in order, until the end of input or until `answer` gives false; a line past
/// the reader's limit gets the parse error. Fails when the input cannot be read or is not UTF-8.
Result<> serve_lines(ServeState& state, LineReader& reader, const std::function<bool(std::string)>& answer);

/// A file descriptor a line at a time; the line feed, and one carriage return before it, taken off. A line longer than
/// `limit`, or than the process's memory account has room for as it arrives, is read past without being kept.
class LineReader {
public:
    explicit LineReader(int fd, size_t limit = LARGEST_INPUT) : fd_(fd), limit_(limit) {}

    struct Line {
        std::string text;
        /// Whether it went on past the limit: its text is then empty.
        bool too_long = false;
        /// Where it went on past what memory had room for, and its text is empty: what was left then.
        std::optional<size_t> memory_left;
    };

    /// None at the end of input. A line that is not UTF-8 fails.
    Result<std::optional<Line>> next();

    size_t limit() const { return limit_; }

private:
    static Result<std::optional<Line>> finish(std::string line);

    static constexpr size_t CHUNK = 8192;
    /// Past this, a line takes the buffer with it.
    static constexpr size_t LONG_LINE = size_t{16} << 20;
    int fd_;
    size_t limit_;
    std::string buffer_;
    /// What the buffer may still be filled with, kept on the account while a long line arrives.
    std::optional<MemoryAccount::Reservation> room_;
    size_t scanned_ = 0;
};

} // namespace mavo::cli::serve
