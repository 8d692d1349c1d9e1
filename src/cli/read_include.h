#pragma once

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

/// "unknown --include key(s): " and the unknown words, as the envelope has it.
std::string unknown_include_message(const ReadInclude& include);

} // namespace mavo::cli
