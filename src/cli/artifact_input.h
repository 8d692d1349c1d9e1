#pragma once

#include "artifact/artifact.h"
#include "artifact/refusal.h"
#include "cli/args.h"

#include <optional>
#include <string>
#include <string_view>

// What the verbs that take an artifact or a plan share. Every failure to get at the input has status 2.
namespace mavo::cli {

/// Reads standard input for "-", and otherwise the file of that name.
OrExit<std::string> read_file_or_stdin(const std::string& word);

/// Parses the text that `word` named, to the depth that artifacts may have.
OrExit<Json> parse_input_json(std::string_view word, std::string_view text);

/// Parses that text and finds its kind.
OrExit<artifact::Artifact> parse_artifact(std::string_view word, std::string text);

/// The same for a file; here "-" is a name like any other.
OrExit<artifact::Artifact> read_artifact_file(const std::string& path);

/// Takes a word that is none of the verb's own flags. A request for help or an unknown flag ends the verb with `usage`.
OrExit<std::string> take_file_argument(ArgReader& words, std::string_view usage);

/// The same for a verb that takes one file only.
OrExit<> take_single_file(ArgReader& words, std::string_view usage, std::optional<std::string>& file);

/// Prints why an artifact was refused, and gives 1 for one that does not hold and 2 for one that cannot be checked.
ExitCode report_refusal(const ErrorOf<artifact::Refusal>& refusal);

} // namespace mavo::cli
