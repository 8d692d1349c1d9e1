/*
 * Holds what the two evaluation verbs share: parsing their flags, reading the script, running it
 * with or without a time limit, and printing one JSON result. A verb passes its work as a callback
 * to `run_evaluation`, which picks the thread, collects the outcome and hands it to
 * `emit_eval_result`. The exit status follows from the outcome alone, while the time limit decides
 * only how a failure is described.
 */
#include "cli/eval.h"

#include "base/file.h"
#include "base/number.h"
#include "base/text.h"
#include "cli/envelope.h"
#include "cli/output.h"
#include "engine/engine_thread.h"

#include <algorithm>

namespace mavo::cli {

namespace {

constexpr std::string_view EVAL_JS_USAGE = "usage: mavo eval-js [--seed N] [--js-timeout DUR] <js> | mavo eval-js "
                                           "[--seed N] [--js-timeout DUR] - < script.js";
constexpr std::string_view EVAL_DOM_USAGE =
    "usage: mavo eval-dom [--seed N] [--js-fetch] [--timeout DUR] [--js-timeout DUR] <url> <js> | mavo eval-dom "
    "[--seed N] [--js-fetch] [--timeout DUR] [--js-timeout DUR] <url> -  < script.js";

std::string_view usage_of(EvalVerb verb) {
    return verb == EvalVerb::Js ? EVAL_JS_USAGE : EVAL_DOM_USAGE;
}

const char* thread_name(EvalVerb verb) {
    return verb == EvalVerb::Js ? "mavo-eval-js" : "mavo-eval-dom";
}

// An interruption gets here only when the deadline was not found to have passed, as
// `emit_eval_result` handles timeouts first; it is then described as an engine error. An exception
// without a stack gets a null "stack", so the key is always there.
Json error_object(const engine::JsEvalError& error) {
    using Kind = engine::JsEvalError::Kind;
    switch (error.kind) {
    case Kind::Exception:
        return {{"kind", "exception"}, {"message", error.detail}, {"stack", error.stack ? Json(*error.stack) : Json()}};
    case Kind::ThrownValue: return {{"kind", "thrown_value"}, {"value", error.value}};
    case Kind::Engine:
    case Kind::Interrupted: return {{"kind", "engine"}, {"message", error.detail}};
    }
    std::unreachable();
}

} // namespace

// The flags for `Dom` alone test the verb before they take the word. For `Js` such a word
// therefore falls through to the unknown flag error instead of being accepted and ignored.
OrExit<EvalOptions> parse_eval_options(EvalVerb verb, Args args) {
    EvalOptions options;
    for (ArgReader words(args); !words.done();) {
        if (verb == EvalVerb::Dom && words.take("--timeout")) {
            options.timeout_ms = TRY(parse_timeout_value(words));
        } else if (verb == EvalVerb::Dom && words.take("--js-fetch")) {
            options.js_fetch = true;
        } else if (verb == EvalVerb::Dom && words.take("--no-js-fetch")) {
            options.js_fetch = false;
        } else if (words.take("--seed")) {
            const std::string text = TRY(words.value());
            options.seed = TRY(or_report(parse_u64(text), ExitCode::Usage,
                                         fmt::format("--seed: invalid u64 `{}`: ", escape_control_characters(text))));
        } else if (words.take("--js-timeout")) {
            const std::string text = TRY(words.value());
            const uint64_t timeout_ms = TRY(or_report(parse_duration(text), ExitCode::Usage, "--js-timeout: "));
            // A span too short to count in milliseconds still asks for a watchdog, which 0 would not start.
            const bool nonzero = std::ranges::any_of(text, [](char c) { return c >= '1' && c <= '9'; });
            // "0s" has no digit from 1 to 9 and gives 0, which `run_evaluation` treats as no
            // limit. A text with such a digit that parses to 0 milliseconds gives 1.
            options.js_timeout_ms = nonzero ? std::max<uint64_t>(timeout_ms, 1) : 0;
        } else if (const std::string& word = words.next(); word.size() >= 2 && word.starts_with("--")) {
            print_error("unknown flag `{}`", escape_control_characters(word));
            return usage_error("{}", usage_of(verb));
        } else {
            options.positionals.push_back(word);
        }
    }
    return options;
}

// Asks for at least `count` words; extra ones are not refused here. The usage goes out both as
// plain text and as the message of the JSON error.
OrExit<> require_positionals(EvalVerb verb, const EvalOptions& options, size_t count) {
    if (options.positionals.size() >= count)
        return {};
    print_error("{}", usage_of(verb));
    emit_code_error("missing_arg", usage_of(verb));
    return Exit(ExitCode::Usage);
}

// A lone "-" stands for the script on standard input; any other word is the script itself.
OrExit<std::string> read_code(const std::string& word) {
    if (word != "-")
        return word;
    return or_report(read_standard_input(), ExitCode::Failure, "failed to read stdin: ");
}

void leave_to_exit([[maybe_unused]] engine::JsEngine engine) {
#ifndef MAVO_LEAK_CHECKED
    // The moved engine is never deleted, so its destructor does not run and the memory goes back
    // when the process ends. In a build with `MAVO_LEAK_CHECKED` the parameter is destroyed on
    // return as usual.
    new engine::JsEngine(std::move(engine));
#endif
}

ExitCode run_evaluation(EvalVerb verb, const EvalOptions& options,
                        const std::function<EvalOutcome(const std::optional<Deadline>& deadline)>& work,
                        const std::function<Json(const EvalOutcome& outcome)>& extra) {
    // Taken before any thread is started, so the elapsed time in a timeout record includes that
    // start.
    const auto start = std::chrono::steady_clock::now();
    std::optional<Deadline> deadline;
    // A missing limit and a limit of 0 both leave `deadline` empty.
    if (options.js_timeout_ms.value_or(0) > 0)
        deadline = Deadline::after(clamped_duration(*options.js_timeout_ms));
    std::optional<EvalOutcome> outcome;
    if (!deadline) {
        // The verb's own thread has the whole stack that an evaluation may need (see main), so the work runs on it.
        outcome = work(deadline);
    } else {
        auto thread = engine::EngineThread::start(thread_name(verb));
        if (!thread)
            return failure("failed to start: {}", thread.error().message);
        // When `run` gives false, the outcome is set to an interruption here, so that `outcome`
        // holds a value on both paths before it is read below.
        if (!thread->run([&] { outcome = work(deadline); }))
            outcome = std::unexpected(engine::JsEvalError::interrupted());
    }
    const Json keys = extra ? extra(*outcome) : Json::object();
    // The deadline is looked at after the work has ended, so any failure that comes back past it
    // is reported as a timeout, even one the script threw itself.
    return emit_eval_result(*outcome, deadline && deadline->passed(), options.js_timeout_ms, start, keys);
}

ExitCode emit_eval_result(const EvalOutcome& outcome, bool timed_out, std::optional<uint64_t> timeout_ms,
                          std::chrono::steady_clock::time_point start, const Json& extra) {
    Json result;
    // Success is tested first: a script that gave its value just after the deadline still counts
    // as ok. With a limit of 50 a failure past it reads "JS execution timed out after 50ms".
    if (outcome) {
        result = {{"ok", true}, {"value", outcome->value}, {"console", web::console_entries_to_json(outcome->console)}};
    } else if (timed_out) {
        const uint64_t timeout = timeout_ms.value_or(0);
        const Json error = {{"kind", "timeout"},
                            {"code", "timeout"},
                            {"message", fmt::format("JS execution timed out after {}ms", timeout)},
                            {"timeout_ms", timeout},
                            {"elapsed_ms", elapsed_ms(start)}};
        result = {{"ok", false}, {"error", error}};
    } else {
        result = {{"ok", false}, {"error", error_object(outcome.error())}};
    }
    // Added last, so a key of the verb's own replaces one of the same name set above, on success
    // and failure alike.
    for (const auto& [key, value] : extra.items())
        result[key] = value;
    print_json_pretty(result);
    return outcome ? ExitCode::Success : ExitCode::Failure;
}

} // namespace mavo::cli
