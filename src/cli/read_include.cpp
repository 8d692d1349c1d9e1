/*
 * Turns the comma-separated value of `--include` into a set of switches. parse_read_include
 * collects unknown words without judging them, and parse_include_flag makes them a usage error, so
 * a caller with its own way of reporting can use the first alone.
 */
#include "cli/read_include.h"

#include "base/text.h"
#include "cli/envelope.h"
#include "cli/output.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace mavo::cli {

ReadInclude parse_read_include(const std::optional<std::string>& value) {
    if (!value)
        return {};
    // The members default to true, so each must be switched off before the named ones are switched
    // on.
    ReadInclude include{false, false, false, false, false, false, {}};
    const std::pair<std::string_view, bool ReadInclude::*> surfaces[] = {
        {"text", &ReadInclude::text},       {"forms", &ReadInclude::forms},         {"cookies", &ReadInclude::cookies},
        {"console", &ReadInclude::console}, {"framework", &ReadInclude::framework}, {"scripts", &ReadInclude::scripts},
    };
    for (const std::string_view piece : split(*value, ',')) {
        const std::string_view word = trim(piece);
        // Empty pieces are skipped, so "text,,forms" and a trailing comma are accepted.
        if (word.empty() || word == "tree" || word == "actions" || word == "metadata")
            continue;
        // The whole word must match, case included: " text" is trimmed and found, "Text" ends up
        // among the unknown.
        const auto* surface =
            std::ranges::find(surfaces, word, &std::pair<std::string_view, bool ReadInclude::*>::first);
        if (surface != std::end(surfaces))
            include.*(surface->second) = true;
        else
            include.unknown.emplace_back(word);
    }
    return include;
}

OrExit<ReadInclude> parse_include_flag(const std::optional<std::string>& value, ValidKeys valid) {
    ReadInclude include = parse_read_include(value);
    if (include.unknown.empty())
        return include;
    // All unknown words are reported at once, escaped since they come from the command line.
    const std::string message = "unknown --include key(s): " + escape_control_characters(join(include.unknown, ", "));
    const std::string listed = message + " (valid: text,forms,cookies,console,framework,scripts)";
    print_error("{}", listed);
    emit_code_error("unknown_include_key", valid == ValidKeys::InEnvelopeToo ? listed : message);
    return Exit(ExitCode::Usage);
}

} // namespace mavo::cli
