#include "base/text.h"
#include "cli/artifact_input.h"
#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

namespace {

constexpr std::string_view USAGE = "usage: mavo replay [--plan] <plat.plat|plat-hash|->";

constexpr std::string_view HELP = R"(

Emits the recorded step log from a plat without re-executing.
With --plan, emits the plat's `plan` field as standalone JSON —
edit it and pipe back into `mavo stamp` to re-mint a fresh plat.
To re-execute the plan against the plat's cassette, use `mavo run`.)";

Json copy_or_null(const Json* member) {
    return member ? *member : Json();
}

/// What a plat recorded, without running or checking any of it.
Json replay_summary(const Json& plat, const std::string& source) {
    const Json& steps = plat.at("steps");
    const Json* cassette = find_member(plat, "cassette");
    const Json* records = cassette ? find_member(*cassette, "records") : nullptr;
    const Json* start = find_member(plat, "url");
    return {{"cassette_records", records && records->is_array() ? records->size() : 0},
            {"plat_hash", copy_or_null(find_member(plat, "plat_hash"))},
            {"source", source},
            {"start_url", copy_or_null(start ? start : find_member(plat, "input_url"))},
            {"steps", steps},
            {"steps_count", steps.is_array() ? steps.size() : 0}};
}

} // namespace

ExitCode cmd_replay(Args args) {
    if (args.empty())
        return usage_error("{}{}", USAGE, HELP);
    bool plan = false;
    std::optional<std::string> input;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--plan"))
            plan = true;
        else if (const std::string& word = words.next(); word.size() >= 2 && word.starts_with("--"))
            return usage_error("replay: unknown flag `{}`", escape_control_characters(word));
        else if (input)
            return usage_error("replay: unexpected positional `{}`", escape_control_characters(word));
        else
            input = word;
    }
    if (!input)
        return usage_error("{}", USAGE);

    const std::string text = TRY(read_file_or_stdin(*input));
    const Json value = TRY(parse_input_json(*input, text));
    if (plan) {
        const Json* member = find_member(value, "plan");
        if (!member)
            return usage_error("`{}` has no `plan` field — it was not produced by `mavo stamp`.",
                               escape_control_characters(*input));
        return print_result(*member);
    }
    if (!find_member(value, "steps"))
        return usage_error("`{}` has no `steps` field — it was not produced by `mavo stamp` or `mavo run`.",
                           escape_control_characters(*input));
    return print_result(replay_summary(value, *input));
}

} // namespace mavo::cli
