#include "cli/artifact_input.h"

#include "base/file.h"
#include "base/text.h"
#include "cli/output.h"

namespace mavo::cli {

OrExit<std::string> read_file_or_stdin(const std::string& word) {
    if (word == "-")
        return or_report(read_standard_input(), ExitCode::Usage, "cannot read stdin: ");
    return or_report(read_text_file(word), ExitCode::Usage,
                     fmt::format("cannot read `{}`: ", escape_control_characters(word)));
}

OrExit<Json> parse_input_json(std::string_view word, std::string_view text) {
    return or_report(
        parse_json_with_unique_keys(text, artifact::ARTIFACT_DEPTH_LIMIT, artifact::artifact_memory_limit(text.size())),
        ExitCode::Usage, fmt::format("`{}` is not valid JSON: ", escape_control_characters(word)));
}

OrExit<artifact::Artifact> parse_artifact(std::string_view word, std::string text) {
    Json value = TRY(parse_input_json(word, text));
    const auto kind = TRY(or_report(artifact::detect_artifact_kind(value), ExitCode::Usage));
    const size_t size = text.size();
    if (kind != artifact::ArtifactKind::Template)
        std::string().swap(text);
    return artifact::Artifact{std::move(text), std::move(value), kind, size};
}

OrExit<artifact::Artifact> read_artifact_file(const std::string& path) {
    std::string text = TRY(or_report(read_text_file(path), ExitCode::Usage,
                                     fmt::format("failed to read `{}`: ", escape_control_characters(path))));
    return parse_artifact(path, std::move(text));
}

OrExit<std::string> take_file_argument(ArgReader& words, std::string_view usage) {
    if (words.take("-h") || words.take("--help")) {
        print_error("{}", usage);
        return Exit(ExitCode::Success);
    }
    if (words.peek().starts_with("--"))
        return usage_error("unknown flag `{}`\n{}", escape_control_characters(words.peek()), usage);
    return words.next();
}

OrExit<> take_single_file(ArgReader& words, std::string_view usage, std::optional<std::string>& file) {
    std::string word = TRY(take_file_argument(words, usage));
    if (file)
        return usage_error("unexpected extra argument `{}`; pass a single <file>", escape_control_characters(word));
    file = std::move(word);
    return {};
}

ExitCode report_refusal(const ErrorOf<artifact::Refusal>& refusal) {
    print_error("{}", refusal.message);
    return refusal.kind == artifact::Refusal::Invalid ? ExitCode::Failure : ExitCode::Usage;
}

} // namespace mavo::cli
