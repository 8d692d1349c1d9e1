#pragma once

#include "base/json_fwd.h"
#include "cli/exit_code.h"

#include <functional>
#include <string_view>

// The one path to standard output and standard error. Each call is written whole, from any thread: a long text goes out
// in many writes, and nothing else printed on standard output comes between them.
//
// When the reader of standard output has gone, the process ends quietly with status 0. Any other failed write ends it
// with one line on standard error and status 1.
namespace mavo::cli {

void print(std::string_view text);

/// For verbs that choose their own status when the reader has gone: false then.
[[nodiscard]] bool try_print(std::string_view text);
/// The same for a text that `write` hands to its sink, printed as it is made rather than held whole: nothing else is
/// printed between its first piece and its last. Once the reader has gone, the pieces after are dropped.
[[nodiscard]] bool try_print_written(const std::function<void(const JsonSink&)>& write);

/// Makes `text` all that standard output ever gets, and ends the process. It returns, having done nothing, when
/// something has been printed there already.
void print_only_and_exit(std::string_view text, ExitCode code);

template <class... Args>
void print_line(fmt::format_string<Args...> text, Args&&... args) {
    print(fmt::format(text, std::forward<Args>(args)...) + '\n');
}

void print_json_pretty(const Json& value);
void print_json_pretty(const OrderedJson& value);
void print_json_line(const Json& value);
void print_json_line(const OrderedJson& value);

/// Prints a verb's result, pretty, and gives the status of success.
ExitCode print_result(const Json& value);

void print_to_stderr(std::string_view text);

/// One line on standard error.
template <class... Args>
void print_error(fmt::format_string<Args...> text, Args&&... args) {
    print_to_stderr(fmt::format(text, std::forward<Args>(args)...) + '\n');
}

/// One line on standard error, and status 2.
template <class... Args>
[[nodiscard]] Exit usage_error(fmt::format_string<Args...> text, Args&&... args) {
    print_error(text, std::forward<Args>(args)...);
    return Exit(ExitCode::Usage);
}

/// One line on standard error, and status 1.
template <class... Args>
[[nodiscard]] Exit failure(fmt::format_string<Args...> text, Args&&... args) {
    print_error(text, std::forward<Args>(args)...);
    return Exit(ExitCode::Failure);
}

/// Passes a value on, or prints `prefix` and the failure's message on standard error and gives `code`.
template <class T, class E>
[[nodiscard]] OrExit<T> or_report(Result<T, E> result, ExitCode code, std::string_view prefix = "") {
    if (!result) {
        print_error("{}{}", prefix, result.error().message);
        return Exit(code);
    }
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

} // namespace mavo::cli
