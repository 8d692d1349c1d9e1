#pragma once

#include "cli/exit_code.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mavo::cli {

/// The optional surfaces of a read page that `--include` chooses, for `read`, `batch read` and the server.
struct ReadInclude {
    bool text = true, forms = true, cookies = true, console = true, framework = true, scripts = true;
    /// The words that name no surface, in the order given, repeats kept.
    std::vector<std::string> unknown;
};

/// Without a value, every surface. A value, even an empty one, chooses only the surfaces it names; "tree",
/// "actions" and "metadata" are always there and name none.
ReadInclude parse_read_include(const std::optional<std::string>& value);

/// Whether the message of the "unknown_include_key" envelope lists the valid keys too, as that of `batch` does.
enum class ValidKeys : uint8_t { OnStandardError, InEnvelopeToo };

/// The same for the `--include` flag of a verb: unknown words are a usage error, told on standard error with the valid
/// keys, and in the "unknown_include_key" envelope.
OrExit<ReadInclude> parse_include_flag(const std::optional<std::string>& value,
                                       ValidKeys valid = ValidKeys::OnStandardError);

} // namespace mavo::cli
