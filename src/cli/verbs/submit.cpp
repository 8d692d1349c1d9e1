#include "base/json.h"
#include "base/text.h"
#include "cli/output.h"
#include "cli/page_action.h"
#include "cli/verbs/verbs.h"
#include "web/console.h"

namespace mavo::cli {

namespace {

constexpr std::string_view USAGE = "usage: mavo submit <url> (<@form-ref> | --text S | --selector CSS | --aria-label "
                                   "S) [--field NAME=VALUE]... [--data JSON]";

struct SubmitArgs {
    std::vector<std::string> positionals;
    agent::ElementLocator locator;
    FormPairs fields;
    std::optional<std::string> data;
    uint64_t timeout_ms = DEFAULT_TIMEOUT_MS;
};

OrExit<std::pair<std::string, std::string>> parse_field(ArgReader& words) {
    const std::string arg = TRY(words.value("needs a value of the form NAME=VALUE"));
    const size_t equals = arg.find('=');
    if (equals == std::string::npos)
        return usage_error("--field: expected NAME=VALUE, got `{}`", escape_control_characters(arg));
    if (equals == 0)
        return usage_error("--field: empty name in `{}`", escape_control_characters(arg));
    return std::pair(arg.substr(0, equals), arg.substr(equals + 1));
}

OrExit<SubmitArgs> parse_submit_args(Args args) {
    SubmitArgs parsed;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--timeout")) {
            parsed.timeout_ms = TRY(parse_timeout_value(words));
        } else if (words.take("--field")) {
            parsed.fields.push_back(TRY(parse_field(words)));
        } else if (words.take("--data")) {
            parsed.data = TRY(words.value("needs a JSON dict value"));
        } else if (TRY(take_locator_flag(words, parsed.locator, "submit"))) {
        } else if (words.peek().size() >= 2 && words.peek().starts_with("--")) {
            print_error("unknown flag `{}`", escape_control_characters(words.peek()));
            return usage_error("{} [--timeout DUR]", USAGE);
        } else if (!TRY(take_ref(words, parsed.locator, "submit"))) {
            parsed.positionals.push_back(words.next());
        }
    }
    if (parsed.positionals.empty())
        return usage_error("{}", USAGE);
    return parsed;
}

/// The members of `--data` whose names no `--field` has, in key order, and then every `--field`.
OrExit<FormPairs> submission_fields(const SubmitArgs& args) {
    FormPairs pairs;
    if (args.data) {
        const Json data = TRY(or_report(parse_json(*args.data), ExitCode::Usage, "--data: invalid JSON: "));
        if (!data.is_object())
            return usage_error("--data: expected a JSON object at the top level");
        for (const auto& [name, value] : data.items()) {
            if (value.is_array() || value.is_object()) {
                return usage_error("--data: value for `{}` must be a string/number/bool/null, got {}", name,
                                   to_compact_json(value));
            }
            const bool overridden =
                std::ranges::any_of(args.fields, [&](const auto& field) { return field.first == name; });
            if (!overridden)
                pairs.emplace_back(name, value.is_string() ? value.get<std::string>()
                                         : value.is_null() ? std::string()
                                                           : to_compact_json(value));
        }
    }
    std::ranges::copy(args.fields, std::back_inserter(pairs));
    return pairs;
}

} // namespace

ExitCode run_submit(Args args, const Deadline& deadline) {
    const SubmitArgs parsed = TRY(parse_submit_args(args));
    const FormPairs fields = TRY(submission_fields(parsed));
    const Url url = TRY(validate_page_url(parsed.positionals.front()));
    const net::FetchEngine fetcher = build_page_client(parsed.timeout_ms);
    FetchAttempt attempt{.url = url.href(), .timeout_ms = parsed.timeout_ms};
    const page::AnalyzedPage page = TRY(attempt.or_report(page::open_page(fetcher, url.href())));

    attempt.start = std::chrono::steady_clock::now();
    auto target = agent::locate_target(fetcher, page, parsed.locator, agent::TargetPage::StaticWithNetwork, deadline);
    if (!target)
        return report_target_error("submit", target.error(), parsed.locator, attempt,
                                   "session open failed: ", deadline);

    Json envelope = action_envelope("submit", *target, Json());
    auto submitted = engine::session_submit_form(target->engine, target->target, fields);
    if (!submitted && submitted.error().kind == engine::JsEvalError::Kind::Interrupted)
        return report_verb_deadline("submit", deadline);
    if (!submitted) {
        envelope["ok"] = false;
        envelope["error"] = engine_error_object(submitted.error());
        print_json_pretty(envelope);
        return ExitCode::Failure;
    }
    const bool ok = agent::submission_succeeded(submitted->value);
    envelope["ok"] = ok;
    envelope["result"] = submitted->value;
    envelope["console"] = web::console_entries_to_json(submitted->console);
    envelope["postUrl"] = target->engine.url().href();
    print_json_pretty(envelope);
    return ok ? ExitCode::Success : ExitCode::Failure;
}

ExitCode cmd_submit(Args args) {
    return run_with_verb_deadline("submit", [args](const Deadline& deadline) { return run_submit(args, deadline); });
}

} // namespace mavo::cli
