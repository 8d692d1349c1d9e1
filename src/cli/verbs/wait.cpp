/*
 * Loads a page and waits until one chosen condition holds or time runs out, then prints a JSON
 * report. The flags are turned into a condition and options, and the fetch, the scripts and the
 * waiting run on an engine thread while this one waits for it. Two limits apply: the verb's
 * deadline covers the load, and the timeout covers the waiting. The callback on_waiting records
 * when the first gives way to the second, so that a thread that does not come back can be reported
 * under the right limit.
 */
#include "agent/wait.h"

#include "base/number.h"
#include "base/text.h"
#include "cli/deadline.h"
#include "cli/fetch.h"
#include "cli/inject_script.h"
#include "cli/output.h"
#include "cli/partial.h"
#include "cli/verbs/verbs.h"
#include "engine/engine_thread.h"

#include <atomic>

namespace mavo::cli {

namespace {

constexpr std::string_view USAGE =
    "usage: mavo wait <url> [--selector-exists CSS | --text-contains STR | --url-matches REGEX | --network-idle | "
    "--time DUR] [--timeout DUR] [--best-effort] [--inject-script JS|@FILE]...";

// The flags as given. Durations for `time` and `timeout` stay text here, so that their presence
// can be tested first and their value parsed later.
struct WaitFlags {
    std::optional<std::string> url;
    std::optional<std::string> selector_exists, text_contains, url_matches, time, timeout;
    bool network_idle = false;
    // Read just when the condition is network idle; with another condition it has no effect.
    uint64_t idle_window_ms = 500;
    bool best_effort = false;
    std::vector<std::string> inject_scripts;
};

// Puts the flag's name before the parser's complaint, so that the user can tell which of several
// durations was wrong.
OrExit<uint64_t> duration_of(std::string_view flag, const std::string& text) {
    return or_report(parse_duration(text), ExitCode::Usage, fmt::format("{}: ", flag));
}

// A repeated flag overwrites its earlier value, except --inject-script, whose scripts add up in
// the order given.
OrExit<WaitFlags> parse_wait_flags(Args args) {
    WaitFlags flags;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--selector-exists")) {
            flags.selector_exists = TRY(words.value());
        } else if (words.take("--text-contains")) {
            flags.text_contains = TRY(words.value());
        } else if (words.take("--url-matches")) {
            flags.url_matches = TRY(words.value());
        } else if (words.take("--time")) {
            flags.time = TRY(words.value());
        } else if (words.take("--timeout")) {
            flags.timeout = TRY(words.value());
        } else if (words.take("--idle-window")) {
            flags.idle_window_ms = TRY(duration_of("--idle-window", TRY(words.value())));
        } else if (words.take("--inject-script")) {
            const std::string value = TRY(words.value("needs a value (inline JS or @filepath)"));
            // Loaded while the flags are parsed, so a script that cannot be loaded ends the verb
            // before anything is fetched.
            flags.inject_scripts.push_back(TRY(or_report(load_inject_script(value), ExitCode::Usage)));
        } else if (words.take("--network-idle")) {
            flags.network_idle = true;
        } else if (words.take("--best-effort")) {
            flags.best_effort = true;
        } else {
            TRY(take_single_url(words.next(), flags.url, USAGE));
        }
    }
    return flags;
}

// Insists on exactly one condition, so the order of the tests below does not decide between
// competing flags.
OrExit<engine::PageWaitCondition> wait_condition(const WaitFlags& flags) {
    // Each flag adds 1 when given: `--time 2s --network-idle` makes 2 and no flag makes 0, and
    // both are refused.
    const size_t count = flags.url_matches.has_value() + flags.time.has_value() + flags.text_contains.has_value() +
                         flags.selector_exists.has_value() + flags.network_idle;
    if (count != 1) {
        return usage_error("mavo wait: exactly one of --selector-exists / --text-contains / --url-matches / "
                           "--network-idle / --time is required (got {})",
                           count);
    }
    if (flags.selector_exists)
        return engine::SelectorExists{*flags.selector_exists};
    if (flags.text_contains)
        return engine::TextContains{*flags.text_contains};
    if (flags.url_matches) {
        return TRY(or_report(engine::UrlMatches::compile(*flags.url_matches), ExitCode::Usage,
                             "--url-matches: invalid regex: "));
    }
    if (flags.network_idle)
        return engine::NetworkIdle{flags.idle_window_ms};
    // The count is 1 and the other four conditions are ruled out by now, so `time` must be set.
    return engine::Time{TRY(duration_of("--time", *flags.time))};
}

/// The timeout result of a wait whose page code did not come back: what the page did while waited on is not known.
ExitCode print_given_up_wait(const engine::PageWaitCondition& condition, std::chrono::steady_clock::time_point since,
                             bool best_effort) {
    // Measured here from the recorded start, because the engine thread delivered no report of its
    // own. Both elapsed fields below take this one value.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
    const engine::WaitReport report{.ok = false,
                                    .condition = engine::condition_text(condition),
                                    .elapsed_ms = static_cast<uint64_t>(elapsed.count()),
                                    .wall_elapsed_ms_unsafe = static_cast<uint64_t>(elapsed.count())};
    Json result = engine::wait_condition_report(report);
    serialize_partial_info(result, {.partial = true, .reason = "wait_timeout"}, {}, 0);
    print_json_pretty(result);
    // Best effort changes the exit status alone; the printed result still says that the wait was
    // not ok.
    return best_effort ? ExitCode::Success : ExitCode::Failure;
}

} // namespace

ExitCode cmd_wait(Args args) {
    // Started before the flags are parsed, so loading the injected scripts uses up part of it too.
    const Deadline deadline = Deadline::after(VERB_DEADLINE);
    const WaitFlags flags = TRY(parse_wait_flags(args));
    agent::WaitOptions options{.condition = TRY(wait_condition(flags)), .inject_scripts = flags.inject_scripts};
    if (flags.timeout)
        options.timeout_ms = TRY(duration_of("--timeout", *flags.timeout));
    // Tested after the condition, so a command with neither hears about the condition first.
    if (!flags.url)
        return usage_error("usage: mavo wait <url> [condition] [--timeout DUR]");
    const Url url = TRY(validate_page_url(*flags.url));

    // The waiting has its own time limit; the fetch and the page's scripts are the verb's, under its deadline.
    const net::FetchEngine fetcher = build_page_client(0);
    options.load_deadline = deadline;
    using Clock = std::chrono::steady_clock;
    // In the clock's ticks, 0 before the waiting began.
    const auto waiting_since = std::make_shared<std::atomic<Clock::rep>>(0);
    // Called from the engine thread's work while this thread may read the value, hence the atomic.
    // The callback holds its own share of the counter, so the counter lasts as long as either user
    // of it.
    options.on_waiting = [waiting_since] { waiting_since->store(Clock::now().time_since_epoch().count()); };
    // Filled in by the engine thread, and empty until the run has finished.
    std::optional<Result<agent::WaitedPage, agent::WaitError>> ran;
    auto thread = TRY(or_report(engine::EngineThread::start("mavo-wait"), ExitCode::Failure, "failed to start: "));
    // False means that the work did not come back, so `ran` must not be read in this branch.
    if (!thread.run([&] { ran = agent::wait_on_page(fetcher, url, options); })) {
        // Tells the two limits apart. With 0 the page was still being fetched or loaded, and the
        // verb's deadline is what ran out; otherwise the waiting had begun, and its timeout result
        // is printed with the time since then.
        const Clock::rep since = waiting_since->load();
        if (since == 0)
            return report_verb_deadline("wait", deadline);
        return print_given_up_wait(options.condition, Clock::time_point(Clock::duration(since)), flags.best_effort);
    }
    auto& waited = *ran;
    // The kind of error decides which detail may be read: `fetch` for a failed fetch and `script`
    // for the other three. A condition that was not met in time is no error here; it arrives as a
    // report with `ok` false.
    if (!waited) {
        const agent::WaitError& error = waited.error();
        switch (error.kind) {
        case agent::WaitError::Kind::Fetch:
            if (error.fetch->is_timeout())
                return report_verb_deadline("wait", deadline);
            return failure("fetch failed: {}", net::fetch_error_into_message(*error.fetch).message);
        case agent::WaitError::Kind::EngineCreation:
            return failure("failed to create JS engine: {}", error.script->message);
        case agent::WaitError::Kind::Load:
            // Page scripts cut off during the load count as the verb's deadline, just like a fetch
            // that timed out.
            if (error.script->kind == engine::JsEvalError::Kind::Interrupted)
                return report_verb_deadline("wait", deadline);
            return failure("{}", escape_control_characters(error.script->message));
        case agent::WaitError::Kind::Wait:
            return failure("wait failed: {}", escape_control_characters(error.script->message));
        }
    }

    Json result = engine::wait_condition_report(waited->report);
    const ScriptOutcome outcome = script_outcome_name(waited->scripts.failures);
    const bool ok = waited->report.ok;
    // An unmet condition outranks script trouble: if both occur, the reason is "wait_timeout". A
    // condition that was met can still be partial, with the reason taken from the scripts'
    // outcome.
    const PartialVerdict verdict{.partial = outcome.has_warning || !ok,
                                 .reason = ok ? std::string(outcome.reason) : "wait_timeout"};
    serialize_partial_info(result, verdict, waited->scripts.failures, waited->scripts.console_errors_count);
    print_json_pretty(result);
    // Script failures do not affect the status, so a met condition succeeds even when the result
    // is marked partial.
    return ok || flags.best_effort ? ExitCode::Success : ExitCode::Failure;
}

} // namespace mavo::cli
