#include "cli/template_stamp.h"

#include "agent/template_stamp.h"
#include "artifact/template.h"
#include "base/file.h"
#include "base/number.h"
#include "base/text.h"
#include "cli/envelope.h"
#include "cli/output.h"

namespace mavo::cli {

namespace {

struct TemplateFlags {
    std::optional<std::string> path;
    std::vector<std::string> params;
    std::optional<std::string> seed;
    std::optional<std::string> values;
};

OrExit<TemplateFlags> parse_template_flags(Args args) {
    TemplateFlags flags;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--template")) {
            continue;
        } else if (words.take("--param")) {
            const auto value = words.optional_value();
            if (!value)
                return usage_error("stamp --param needs NAME=VALUE");
            flags.params.push_back(*value);
        } else if (words.take("--seed")) {
            flags.seed = words.optional_value();
            if (!flags.seed)
                return usage_error("stamp --seed needs a u64");
        } else if (words.take("--values")) {
            flags.values = words.optional_value();
            if (!flags.values)
                return usage_error("stamp --values needs a JSON object or @FILE");
        } else if (const std::string& word = words.next(); word.starts_with("--")) {
            return usage_error("stamp --template: unknown flag `{}`", escape_control_characters(word));
        } else if (flags.path) {
            return usage_error("stamp --template: unexpected positional `{}`", escape_control_characters(word));
        } else {
            flags.path = word;
        }
    }
    if (!flags.path)
        return usage_error("stamp --template requires a template path");
    return flags;
}

/// `--values` as `--param` words, in the order of the object's keys.
OrExit<> append_values(const std::string& values, std::vector<std::string>& words) {
    std::string text = values;
    if (values.starts_with('@')) {
        const std::string file = values.substr(1);
        text = TRY(or_report(read_text_file(file), ExitCode::Usage,
                             fmt::format("stamp --values: cannot read `{}`: ", escape_control_characters(file))));
    }
    const Json object = TRY(or_report(parse_json(text), ExitCode::Usage, "stamp --values: not valid JSON: "));
    if (!object.is_object())
        return usage_error("stamp --values: expected a JSON object of {{name: scalar}}");
    for (const auto& [name, value] : object.items()) {
        const auto scalar = artifact::json_scalar_to_string(value);
        if (!scalar)
            return usage_error("stamp --values: value for `{}` must be a string, number, or boolean",
                               escape_control_characters(name));
        words.push_back("--param");
        words.push_back(name + "=" + *scalar);
    }
    return {};
}

} // namespace

ExitCode cmd_stamp_template(Args args) {
    const TemplateFlags flags = TRY(parse_template_flags(args));
    std::vector<std::string> words;
    if (flags.seed) {
        words.push_back("--seed");
        words.push_back(*flags.seed);
    }
    for (const std::string& param : flags.params) {
        words.push_back("--param");
        words.push_back(param);
    }
    if (flags.values)
        TRY(append_values(*flags.values, words));
    words.push_back(*flags.path);
    return run_template_stamp(words);
}

ExitCode run_template_stamp(Args args) {
    constexpr std::string_view USAGE = "usage: mavo template-stamp [--seed N] --param k=v... <template.json|->";
    std::vector<std::string> params;
    std::optional<std::string> seed_text;
    std::optional<std::string> path;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--seed"))
            seed_text = TRY(words.value());
        else if (words.take("--param"))
            params.push_back(TRY(words.value()));
        else if (path)
            return usage_error("{}", USAGE);
        else
            path = words.next();
    }
    if (!path)
        return usage_error("{}", USAGE);

    uint64_t seed = 0;
    if (seed_text) {
        auto parsed = parse_u64(*seed_text);
        if (!parsed)
            return emit_kind_error("invalid_param", fmt::format("--seed: invalid u64: {}", parsed.error().message));
        seed = *parsed;
    }
    auto text = *path == "-" ? read_standard_input() : read_text_file(*path);
    if (!text)
        return emit_kind_error("invalid_template", fmt::format("cannot read `{}`: {}", escape_control_characters(*path),
                                                               text.error().message));
    auto doc = artifact::load_template(*text);
    if (!doc)
        return emit_kind_error("invalid_template", doc.error().message);
    auto steps = artifact::bind_template_params(*doc, params);
    if (!steps)
        return emit_kind_error("invalid_param", steps.error().message);

    auto plat = agent::stamp_template(*doc, *steps, seed);
    if (!plat) {
        (void)emit_kind_error(agent::template_failure_kind(plat.error().kind), plat.error().message);
        return ExitCode::Failure;
    }
    print_error("template_hash: {}", doc->template_hash);
    return print_result(*plat);
}

} // namespace mavo::cli
