#include "artifact/summary.h"
#include "base/text.h"
#include "cli/artifact_input.h"
#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

namespace {

using artifact::Artifact;
using artifact::ArtifactKind;

constexpr std::string_view USAGE = R"(usage: mavo info [--format json|text] [--hash-only] <file> [file2]

Polymorphic summary. Detects whether <file> is a plat, sealed plat,
receipt, action-hash fingerprint, or template and prints the right
summary. With two arguments, both must be plats — emits a diff.)";

struct InfoOptions {
    std::vector<std::string> files;
    bool as_json = false;
    bool hash_only = false;
};

OrExit<InfoOptions> parse_info_options(Args args) {
    InfoOptions options;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--hash-only")) {
            options.hash_only = true;
        } else if (words.take("--format")) {
            const std::string format = TRY(words.value("needs a value (json|text)"));
            if (!is_one_of(format, {"json", "text"}))
                return usage_error("--format: invalid value `{}` (expected json|text)",
                                   escape_control_characters(format));
            options.as_json = format == "json";
        } else {
            options.files.push_back(TRY(take_file_argument(words, USAGE)));
        }
    }
    if (options.files.empty() || options.files.size() > 2)
        return usage_error("{}", USAGE);
    return options;
}

void print_summary(const artifact::Summary& summary, const InfoOptions& options) {
    if (options.as_json)
        print_json_pretty(summary.json);
    else
        print(summary.text);
}

ExitCode print_embedded_hash(const Json& plat) {
    const std::string& hash = *find_string(plat, "plat_hash");
    if (hash.empty())
        return usage_error("plat has no `plat_hash` field");
    print_line("{}", escape_control_characters(hash));
    return ExitCode::Success;
}

ExitCode report_invalid_template(const Error& error, const InfoOptions& options) {
    if (!options.as_json)
        return failure("invalid template: {}", error.message);
    print_json_pretty(Json{
        {"kind", "template"}, {"ok", false}, {"error", {{"kind", "invalid_template"}, {"message", error.message}}}});
    return ExitCode::Failure;
}

ExitCode describe_one(const Artifact& input, const InfoOptions& options) {
    if (options.hash_only && input.kind == ArtifactKind::Plat)
        return print_embedded_hash(input.value);
    const auto summary =
        summarize_artifact(input, options.as_json ? artifact::SummaryForm::Json : artifact::SummaryForm::Text);
    if (!summary)
        return report_invalid_template(summary.error(), options);
    print_summary(*summary, options);
    return ExitCode::Success;
}

ExitCode compare_two(const Artifact& first, const InfoOptions& options) {
    if (options.hash_only)
        return usage_error("info: --hash-only takes a single file, not diff mode");
    const Artifact second = TRY(read_artifact_file(options.files[1]));
    if (first.kind != ArtifactKind::Plat || second.kind != ArtifactKind::Plat)
        return usage_error("info: diff mode only supports two plats");
    const auto diff = artifact::diff_plats(first.value, second.value);
    print_summary(diff.summary, options);
    return diff.identical ? ExitCode::Success : ExitCode::Failure;
}

} // namespace

ExitCode cmd_info(Args args) {
    const InfoOptions options = TRY(parse_info_options(args));
    const Artifact first = TRY(read_artifact_file(options.files[0]));
    return options.files.size() == 1 ? describe_one(first, options) : compare_two(first, options);
}

} // namespace mavo::cli
