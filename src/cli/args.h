#pragma once

#include "cli/exit_code.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mavo::cli {

/// The words after the verb.
using Args = std::span<const std::string>;

/// Walks over a verb's words. The verbs word their complaints differently, so each has its own short loop:
///
///     for (ArgReader words(args); !words.done();) {
///         if (words.take("--timeout"))
///             options.timeout_ms = TRY(parse_timeout_value(words));
///         else
///             options.positionals.push_back(words.next());
///     }
class ArgReader {
public:
    explicit ArgReader(Args args) : rest_(args) {}

    bool done() const { return rest_.empty(); }
    /// These two need a word to be left.
    const std::string& peek() const { return rest_.front(); }
    const std::string& next();

    /// Consumes the next word if it is exactly `flag`.
    bool take(std::string_view flag);

    /// The flag that `take` consumed last.
    std::string_view flag() const { return flag_; }

    /// Consumes the flag's value, whatever it looks like; none when the words have run out.
    std::optional<std::string> optional_value();

    /// The same, but a missing value is a usage error: the flag, a space and `complaint`.
    OrExit<std::string> value(std::string_view complaint = "needs a value");

private:
    Args rest_;
    std::string_view flag_;
};

/// The last branch of the loop of a verb that takes one <url>: a word that starts with "--" is an unknown flag, shown
/// with `usage`, a second word is surplus, and the first becomes `url`.
OrExit<> take_single_url(const std::string& word, std::optional<std::string>& url, std::string_view usage);

inline constexpr uint64_t DEFAULT_TIMEOUT_MS = 30'000;

/// Reads the value of the duration flag just taken, such as `--timeout`, in milliseconds.
OrExit<uint64_t> parse_timeout_value(ArgReader& words);

} // namespace mavo::cli
