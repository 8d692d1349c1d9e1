#include "cli/page_action.h"

#include "base/text.h"
#include "cli/envelope.h"
#include "cli/output.h"
#include "page/explore.h"
#include "page/page_json.h"
#include "page/page_room.h"
#include "web/console.h"

#include <iterator>

namespace mavo::cli {

namespace {

// Names in the candidate list are cut to this many characters; the JSON has them whole.
constexpr size_t CANDIDATE_NAME_CHARS = 80;

std::string candidate_name(const page::ActionEntry& entry) {
    const std::string_view name = entry.name ? std::string_view(*entry.name) : std::string_view();
    if (count_code_points(name) <= CANDIDATE_NAME_CHARS)
        return std::string(name);
    return std::string(first_code_points(name, CANDIDATE_NAME_CHARS)) + "\u2026";
}

std::string json_quoted(std::string_view text) {
    return to_compact_json(Json(std::string(text)));
}

Exit report_ambiguous(const agent::LocatorError& error, const agent::ElementLocator& locator) {
    const std::string message =
        fmt::format("ambiguous: {} elements matched locator {}", error.candidates.size(), describe_locator(locator));
    // A locator may match every link of a page, and each is listed twice: the lines are made at their size, and both
    // lists ask the page's room as they are made.
    constexpr std::string_view LINE = "  {} ({} {}) \"{}\"\n";
    std::string lines = message + "\ncandidates (use one of these refs):\n";
    size_t size = lines.size();
    for (const page::ActionEntry& entry : error.candidates)
        size += fmt::formatted_size(LINE, entry.ref, entry.role, entry.tag, candidate_name(entry));
    if (page::PageRoom* const room = page::PageRoom::here())
        room->reserve(size + 1);
    lines.reserve(size);
    for (const page::ActionEntry& entry : error.candidates)
        fmt::format_to(std::back_inserter(lines), LINE, entry.ref, entry.role, entry.tag, candidate_name(entry));
    Json candidates = page::list_of(error.candidates.size(), [&](size_t index) {
        const page::ActionEntry& entry = error.candidates[index];
        return Json{{"name", entry.name ? Json(*entry.name) : Json()},
                    {"ref", entry.ref},
                    {"role", entry.role},
                    {"tag", entry.tag}};
    });
    print_to_stderr(lines);
    print_json_pretty(
        Json{{"error", {{"candidates", std::move(candidates)}, {"code", "ambiguous_locator"}, {"message", message}}},
             {"ok", false}});
    return Exit(ExitCode::Usage);
}

} // namespace

std::string no_selector_message(const page::ActionEntry& entry) {
    std::vector<std::string> attrs;
    for (const auto& [name, value] : entry.attrs)
        attrs.push_back(fmt::format("{}: {}", json_quoted(name), json_quoted(value)));
    return fmt::format("could not build a CSS selector for `{}` (tag={}, attrs={{{}}})", entry.ref,
                       json_quoted(entry.tag), join(attrs, ", "));
}

std::pair<std::vector<std::string>, bool> strip_js_flag(Args args) {
    std::vector<std::string> rest;
    bool js = false;
    for (const std::string& word : args) {
        if (word == "--js")
            js = true;
        else
            rest.push_back(word);
    }
    return {std::move(rest), js};
}

OrExit<bool> take_locator_flag(ArgReader& words, agent::ElementLocator& locator, std::string_view verb) {
    std::optional<std::string>* part = nullptr;
    if (words.take("--text"))
        part = &locator.text;
    else if (words.take("--selector"))
        part = &locator.selector;
    else if (words.take("--aria-label"))
        part = &locator.aria_label;
    else
        return false;
    if (words.done())
        return usage_error("{}: {} needs a value", verb, words.flag());
    if (*part)
        return usage_error("{}: {} passed more than once", verb, words.flag());
    *part = words.next();
    return true;
}

OrExit<bool> take_ref(ArgReader& words, agent::ElementLocator& locator, std::string_view verb) {
    if (words.done() || !words.peek().starts_with('@'))
        return false;
    if (locator.ref)
        return usage_error("{}: multiple `@ref` arguments", verb);
    locator.ref = words.next();
    return true;
}

OrExit<LocatorArgs> parse_locator_flags(Args args, std::string_view verb) {
    LocatorArgs parsed;
    std::vector<std::string> rest;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--timeout"))
            parsed.timeout_ms = TRY(parse_timeout_value(words));
        else
            rest.push_back(words.next());
    }
    for (ArgReader words(rest); !words.done();) {
        if (!TRY(take_locator_flag(words, parsed.locator, verb)) && !TRY(take_ref(words, parsed.locator, verb)))
            parsed.positionals.push_back(words.next());
    }
    return parsed;
}

std::string describe_locator(const agent::ElementLocator& locator) {
    std::vector<std::string> parts;
    if (locator.text)
        parts.push_back("text: " + json_quoted(*locator.text));
    if (locator.selector)
        parts.push_back("selector: " + json_quoted(*locator.selector));
    if (locator.aria_label)
        parts.push_back("aria-label: " + json_quoted(*locator.aria_label));
    return fmt::format("{{ {} }}", join(parts, ", "));
}

Exit report_locator_error(std::string_view verb, const agent::LocatorError& error,
                          const agent::ElementLocator& locator) {
    using Kind = agent::LocatorError::Kind;
    const auto report = [](std::string_view code, const std::string& message) {
        return emit_usage_error(code, message);
    };
    switch (error.kind) {
    case Kind::MissingLocator:
        return report("missing_locator",
                      fmt::format("{}: need either an `@e<N>` ref OR one of --text/--selector/--aria-label", verb));
    case Kind::RefAndLocatorMixed:
        return report("ref_and_locator_mixed",
                      fmt::format("{}: cannot combine an `@e<N>` ref with --text/--selector/--aria-label", verb));
    case Kind::RefNotFound: return report("ref_not_found", fmt::format("no element at ref `{}`", error.ref));
    case Kind::InvalidSelector:
        return report("invalid_selector",
                      fmt::format("invalid --selector `{}`: {}", error.selector->selector, error.selector->reason));
    case Kind::NotMatched:
        return report("selector_not_matched", "no element matched locator " + describe_locator(locator));
    case Kind::Ambiguous: return report_ambiguous(error, locator);
    }
    return Exit(ExitCode::Usage);
}

Exit report_target_error(std::string_view verb, const agent::TargetError& error, const agent::ElementLocator& locator,
                         FetchAttempt attempt, std::string_view load_prefix, const Deadline& deadline) {
    using Kind = agent::TargetError::Kind;
    switch (error.kind) {
    case Kind::Locator: return report_locator_error(verb, *error.locator, locator);
    case Kind::RefNeedsJs: return emit_usage_error("ref_needs_js", error.message);
    case Kind::NoSelector: return failure("{}", no_selector_message(*error.entry));
    case Kind::Fetch: attempt.prefix = "fetch (html) failed: "; return attempt.report(*error.fetch);
    case Kind::EngineCreation: return failure("failed to create JS engine: {}", error.script->message);
    case Kind::Load:
        if (error.script->kind == engine::JsEvalError::Kind::Interrupted)
            return report_verb_deadline(verb, deadline);
        return failure("{}{}", load_prefix, error.script->message);
    }
    return Exit(ExitCode::Failure);
}

Json engine_error_object(const engine::JsEvalError& error) {
    using Kind = engine::JsEvalError::Kind;
    switch (error.kind) {
    case Kind::Exception:
        return {{"code", "engine_exception"},
                {"kind", "exception"},
                {"message", error.detail},
                {"stack", error.stack ? Json(*error.stack) : Json()}};
    case Kind::ThrownValue:
        return {{"code", "engine_thrown_value"},
                {"kind", "thrown_value"},
                {"message", "JS code threw a non-Error value"},
                {"value", error.value}};
    case Kind::Engine:
    case Kind::Interrupted: break;
    }
    return {{"code", "engine_failure"}, {"kind", "engine"}, {"message", error.detail}};
}

Json action_envelope(std::string_view verb, const agent::PageTarget& target, Json value) {
    return {{"op", verb},
            {"url", target.page_url.href()},
            {"ref", target.entry.ref},
            {"selector", target.target.selector},
            {"element_id", target.element_id ? Json(*target.element_id) : Json()},
            {"value", std::move(value)}};
}

ExitCode run_page_action(const PageActionRequest& request, const Deadline& deadline) {
    const Url url = TRY(validate_page_url(request.url));
    const net::FetchEngine fetcher = build_page_client(request.timeout_ms);
    FetchAttempt attempt{.url = url.href(), .timeout_ms = request.timeout_ms};
    const page::AnalyzedPage page = TRY(attempt.or_report(page::open_page(fetcher, url.href())));

    const auto how = request.js ? agent::TargetPage::Hydrated : agent::TargetPage::Static;
    attempt.start = std::chrono::steady_clock::now();
    auto target = agent::locate_target(fetcher, page, request.locator, how, deadline);
    if (!target) {
        return report_target_error(request.verb, target.error(), request.locator, attempt,
                                   "failed to load page into JS engine: ", deadline);
    }

    const bool filling = request.value.has_value();
    Json envelope = action_envelope(request.verb, *target, filling ? Json(*request.value) : Json());
    auto acted = filling ? engine::session_type(target->engine, target->target, *request.value)
                         : engine::session_click(target->engine, target->target);
    if (!acted && acted.error().kind == engine::JsEvalError::Kind::Interrupted)
        return report_verb_deadline(request.verb, deadline);
    if (!acted) {
        envelope["ok"] = false;
        envelope["final_url"] = target->page_url.href();
        envelope["redirects"] = Json::array();
        envelope["error"] = engine_error_object(acted.error());
        print_json_pretty(envelope);
        return ExitCode::Failure;
    }
    envelope["console"] = web::console_entries_to_json(acted->console);
    if (!agent::action_matched(acted->value)) {
        envelope["ok"] = false;
        envelope["result"] = false;
        envelope["error"] = {
            {"code", "selector_not_matched"},
            {"message", fmt::format("no element matched selector `{}` in the loaded DOM", target->target.selector)}};
        print_json_pretty(envelope);
        return ExitCode::Failure;
    }

    envelope["ok"] = true;
    envelope["result"] = true;
    envelope["final_url"] = target->page_url.href();
    envelope["redirects"] = Json::array();
    // A link is followed whatever its listeners did, and a failure to get there is told in the envelope.
    if (!filling) {
        const auto link =
            target->entry.tag == "a" ? page::link_navigation_target(target->entry, target->page_url) : std::nullopt;
        if (link)
            agent::fetch_page_for_action(envelope, fetcher, *link, request_timeout(request.timeout_ms));
        else
            agent::add_post_action_page_state(envelope, target->engine, target->page_url);
    } else if (request.js) {
        agent::add_post_action_page_state(envelope, target->engine, target->page_url);
    }
    print_json_pretty(envelope);
    return ExitCode::Success;
}

OrExit<PageActionRequest> read_page_action(Args args, std::string_view verb, size_t positionals,
                                           std::string_view usage) {
    auto [rest, js] = strip_js_flag(args);
    LocatorArgs parsed = TRY(parse_locator_flags(rest, verb));
    if (parsed.positionals.size() < positionals)
        return usage_error("{}", usage);
    PageActionRequest request{.verb = verb,
                              .url = parsed.positionals[0],
                              .locator = std::move(parsed.locator),
                              .timeout_ms = parsed.timeout_ms,
                              .js = js};
    if (positionals > 1)
        request.value = parsed.positionals[1];
    return request;
}

} // namespace mavo::cli
