/*
 * Runs a plan's actions in order against one page that lives on between them. execute_plan_actions
 * walks the list and stops at the first error; run_element_action puts each step on the page's own
 * thread under a new deadline; there carry_out either opens an address or finds the element a ref
 * names and clicks, fills or submits it. PlanPage carries the state from step to step, and its
 * actions and snapshot are replaced together, because the actions hold nodes of that snapshot.
 * What a step observed is a JSON object, from which action_report_to_json derives ok or partial.
 */
#include "agent/plan.h"

#include "agent/locate.h"
#include "base/ascii.h"
#include "html/parser.h"
#include "page/page.h"
#include "page/timestamp.h"

namespace mavo::agent {

namespace {

// A missing member, or one that is not a boolean, counts as false.
bool is_true(const Json& value, std::string_view key) {
    const Json* member = find_member(value, key);
    return member && member->is_boolean() && member->get<bool>();
}

/// Links that lead to no page: they are clicked, and never fetched.
bool is_unfollowed_scheme(std::string_view href) {
    // Leading white space and letter case do not hide a scheme: JavaScript:void(0) after a space
    // is still recognised.
    const std::string_view trimmed = trim_ascii_whitespace(href);
    for (const std::string_view scheme : {"javascript:", "mailto:", "tel:", "data:"}) {
        if (starts_with_ignoring_ascii_case(trimmed, scheme))
            return true;
    }
    return false;
}

/// The request ends by the step's deadline; the engines keep the fetcher's own timeout for the steps to come.
Result<page::AnalyzedPage> load_page(const net::FetchEngine& fetcher, const PlanPage& page, const Url& url) {
    auto loaded = page::open_page_from_str(fetcher.within(page.deadline), url.href());
    if (!loaded)
        return fail("fetch failed: {}", loaded.error().message);
    return std::move(*loaded);
}

/// Makes the loaded page the one that refs name.
void take_snapshot(PlanPage& page, page::AnalyzedPage& loaded) {
    // Only the actions and the parse are moved out: the callers still need the html for the
    // engine, and the status for the report.
    page.url = loaded.url;
    page.actions = std::move(loaded.actions);
    page.snapshot = std::move(loaded.document);
}

/// After an action, refs name the elements of the live document.
void rebuild_snapshot(PlanPage& page) {
    // Needs an open engine. The page's url is left alone, so a step that may change it has to set
    // it itself.
    LiveParse live = parse_live_document(*page.engine);
    page.snapshot = std::move(live.document);
    page.actions = std::move(live.actions);
}

Result<engine::ScriptRunReport> open_engine(const net::FetchEngine& fetcher, PlanPage& page, std::string_view html) {
    // page.url must already be that of the markup. The deadline is passed here because
    // run_element_action could set it only on an engine that existed when the step began.
    auto engine = engine::JsEngine::new_with_fetch(html, page.url, page.seed, fetcher, page.deadline.at);
    if (!engine)
        return fail("js session open failed: {}", engine.error().message);
    page.engine = std::move(*engine);
    return page.engine->script_report();
}

Result<engine::ScriptRunReport> navigate(PlanPage& page, const page::AnalyzedPage& loaded) {
    auto report = page.engine->navigate(loaded.html, page.url);
    if (!report)
        return fail("js session navigate failed: {}", report.error().message);
    return *report;
}

void add_page_load(Json& outcome, const page::AnalyzedPage& loaded, const engine::ScriptRunReport& report,
                   const Url& url) {
    outcome["navigated_to"] = url.to_string();
    outcome["http_status"] = loaded.http_status;
    outcome["scripts"] = report.to_json();
    // This key is what later turns the step's report from ok to partial.
    if (const auto failure_class = loaded.failure_class())
        outcome["partial_reason"] = *failure_class;
}

Result<Json> run_open(const net::FetchEngine& fetcher, PlanPage& page, const artifact::Action& action) {
    auto url = Url::parse(action.url);
    if (!url)
        return fail("invalid url `{}`: {}", action.url, url.error().message);
    // A failed fetch returns here, with the page, its refs and its engine as they were.
    page::AnalyzedPage loaded = TRY(load_page(fetcher, page, *url));
    take_snapshot(page, loaded);
    // The first open builds the engine; a later one navigates in the same engine. Both read
    // page.url, so the snapshot is taken first.
    const engine::ScriptRunReport report =
        page.engine ? TRY(navigate(page, loaded)) : TRY(open_engine(fetcher, page, loaded.html));
    Json outcome = {{"op", "open"}};
    add_page_load(outcome, loaded, report, page.url);
    return outcome;
}

/// The element that an action's ref names, found again in the live document.
struct Located {
    std::string ref;
    // Points into the page's actions and dangles once the snapshot is replaced, so what is needed
    // after that has to be copied out first.
    const page::ActionEntry* entry = nullptr;
    engine::ActionTarget target;
};

Result<Located> locate(const net::FetchEngine& fetcher, PlanPage& page, const artifact::Action& action) {
    if (!page.engine) {
        page::AnalyzedPage loaded = TRY(load_page(fetcher, page, page.url));
        // Taking the snapshot overwrites page.url with the loaded page's own; the address the run
        // stood at is put back before the engine opens on it.
        const Url url = page.url;
        take_snapshot(page, loaded);
        page.url = url;
        TRY(open_engine(fetcher, page, loaded.html));
    }
    // A ref may be given with or without its sign: e3 and @e3 name the same entry.
    Located located{.ref = action.ref.starts_with('@') ? action.ref : "@" + action.ref};
    const auto entry = std::ranges::find(page.actions, located.ref, &page::ActionEntry::ref);
    if (entry == page.actions.end())
        return fail("no element at ref `{}`", located.ref);
    located.entry = &*entry;
    // The rank is counted in the snapshot, the parse this entry's node belongs to, and not in the
    // live document.
    auto target = action_target(page.snapshot, *entry);
    if (!target)
        return fail("no selector for ref `{}`", located.ref);
    located.target = std::move(*target);
    return located;
}

/// What every element action reports, whatever else it adds.
Json element_outcome(std::string_view op, const Located& located, const engine::EvalOutcome& dispatched) {
    return {{"op", op},
            {"ref", located.ref},
            {"selector", located.target.selector},
            {"matched", is_true(dispatched.value, "matched")},
            {"defaultPrevented", is_true(dispatched.value, "defaultPrevented")},
            {"console", web::console_entries_to_json(dispatched.console)}};
}

void add_drift(Json& outcome, PlanPage& page, const Located& located, std::string_view tag) {
    // The probe comes after the action, so it sees the document as the action left it. The key is
    // added only when the tags differ.
    if (auto drift = probe_element_tag_js(*page.engine, located.target, tag))
        outcome["ref_drift"] = std::move(*drift);
}

Result<Json> run_click(const net::FetchEngine& fetcher, PlanPage& page, const Located& located) {
    const page::ActionEntry& entry = *located.entry;
    // Copies: the entry goes with the snapshot.
    std::optional<std::string> href;
    // Only an a element can lead to a navigation here; an href on another tag is neither followed
    // nor reported.
    if (const auto attribute = entry.attr("href"); attribute && entry.tag == "a")
        href = std::string(*attribute);
    const std::string tag = entry.tag;

    auto dispatched = engine::session_click(*page.engine, located.target);
    if (!dispatched)
        return fail("js click failed: {}", dispatched.error().message);
    Json outcome = element_outcome("click", located, *dispatched);
    add_drift(outcome, page, located, tag);

    // Only a click that reached its element can have been handled by the page. With matched false
    // and an href of /next, the link from the snapshot is still followed, and the report becomes
    // partial because matched stays false.
    const bool handled = outcome["matched"] == true && outcome["defaultPrevented"] == true;
    if (!href || handled || is_unfollowed_scheme(*href)) {
        outcome["kind"] = "dom-event";
        if (href)
            outcome["href"] = *href;
        rebuild_snapshot(page);
        return outcome;
    }

    const std::string& link = *href;
    // A relative link is resolved against the page's address: on /docs/a, the link b leads to
    // /docs/b.
    auto resolved = page.url.join(link);
    if (!resolved)
        return fail("href `{}` is not a valid URL: {}", link, resolved.error().message);
    // Taken before the snapshot, which overwrites page.url with the new address.
    const std::string from = page.url.to_string();
    page::AnalyzedPage loaded = TRY(load_page(fetcher, page, *resolved));
    take_snapshot(page, loaded);
    const engine::ScriptRunReport report = TRY(navigate(page, loaded));
    outcome["kind"] = "navigation";
    outcome["href"] = link;
    outcome["from"] = from;
    outcome["defaultPrevented"] = false;
    add_page_load(outcome, loaded, report, page.url);
    return outcome;
}

Result<Json> run_fill(PlanPage& page, const Located& located, const std::string& value) {
    const std::string tag = located.entry->tag;
    auto dispatched = engine::session_type(*page.engine, located.target, value);
    if (!dispatched)
        return fail("js fill failed: {}", dispatched.error().message);
    Json outcome = element_outcome("fill", located, *dispatched);
    outcome["value"] = value;
    add_drift(outcome, page, located, tag);
    rebuild_snapshot(page);
    return outcome;
}

Result<Json> run_submit(PlanPage& page, const Located& located) {
    const std::string tag = located.entry->tag;
    auto dispatched = engine::session_submit_form(*page.engine, located.target);
    if (!dispatched)
        return fail("js submit failed: {}", dispatched.error().message);
    // A request that got no answer is no step that happened: it was not recorded, and a replay could not repeat it.
    if (const std::string* reason = find_string(dispatched->value, "reason"); reason && *reason == "http_error") {
        const std::string* error = find_string(dispatched->value, "error");
        return fail("js submit failed: {}", error ? *error : *reason);
    }
    Json outcome = element_outcome("submit", located, *dispatched);
    add_drift(outcome, page, located, tag);
    // A submit may have moved the engine to another address, so the address is read back, or later
    // relative links would resolve against the old one.
    page.url = page.engine->url();
    rebuild_snapshot(page);
    return outcome;
}

} // namespace

std::optional<Json> probe_element_tag_js(engine::JsEngine& engine, const engine::ActionTarget& target,
                                         std::string_view snapshot_tag) {
    // A target that matches nothing makes the script give null, which is no string and so ends as
    // no drift.
    const auto probed = engine.eval(
        fmt::format("(() => {{ const el = {}; return el ? el.tagName.toLowerCase() : null; }})()", target.to_script()));
    if (!probed || !probed->value.is_string())
        return std::nullopt;
    const auto& live_tag = probed->value.get_ref<const std::string&>();
    if (equals_ignoring_ascii_case(live_tag, snapshot_tag))
        return std::nullopt;
    // A ref recorded as button that now reaches a link gives button as snapshot_tag and a as
    // live_tag.
    return Json{{"snapshot_tag", snapshot_tag}, {"live_tag", live_tag}};
}

namespace {

Result<Json> carry_out(const net::FetchEngine& fetcher, PlanPage& page, const artifact::Action& action) {
    using enum artifact::Verb;
    // An open names no ref, and locate would first load the page the run stands at, so it is
    // handled before.
    if (action.verb == Open)
        return run_open(fetcher, page, action);
    const Located located = TRY(locate(fetcher, page, action));
    switch (action.verb) {
    case Click: return run_click(fetcher, page, located);
    case Fill: return run_fill(page, located, action.value);
    case Submit: return run_submit(page, located);
    case Open: break;
    }
    // Reaching this is undefined behaviour, so a new verb needs its own case above.
    std::unreachable();
}

} // namespace

Result<Json> run_element_action(const net::FetchEngine& fetcher, PlanPage& page, const artifact::Action& action) {
    // Each step starts its own time, so what an earlier step left unused is not carried over.
    page.deadline = Deadline::after(page.step_limit);
    if (!page.thread) {
        page.thread = std::make_unique<engine::EngineThread>(TRY(engine::EngineThread::start("mavo-plan-step")));
    }
    std::optional<Result<Json>> outcome;
    // Asked there, as everything else of the engine is.
    bool interrupted = false;
    const bool came_back = page.thread->run([&] {
        // An engine kept from an earlier step still holds that step's deadline; one opened during
        // this step is given the new one as it is built.
        if (page.engine)
            page.engine->set_deadline(page.deadline.at);
        outcome = carry_out(fetcher, page, action);
        interrupted = page.engine && page.engine->interrupted();
    });
    if (!came_back) {
        // Its page code still runs there, in the engine it was given, which the thread frees when that code is back.
        if (page.engine)
            page.thread->leave_behind(std::move(*std::exchange(page.engine, std::nullopt)));
        // With engine and thread both gone, markup gives none, and a further step would start a
        // new thread and engine.
        page.thread.reset();
    }
    // What a stopped script left is no outcome, even where the step went on without it.
    const bool stopped = !came_back || interrupted;
    // The order matters: outcome may be empty when the thread did not come back, and stopped keeps
    // it from being read. A step that succeeded just past the deadline keeps its result; only an
    // error is then reported as a timeout.
    if (stopped || (!*outcome && page.deadline.passed()))
        return fail("timeout: the step did not end within {}ms", page.deadline.limit.count());
    return std::move(*outcome);
}

Json action_report_to_json(uint64_t index, const artifact::Action& action, std::string_view url_before,
                           std::string_view url_after, const Result<Json>& outcome) {
    Json report = {{"index", index},
                   {"verb", artifact::verb_name(action.verb)},
                   {"action", artifact::action_to_json(action)},
                   {"url_before", url_before},
                   {"url_after", url_after},
                   {"started_at", page::format_utc_timestamp(index, page::StepPhase::Started)},
                   {"finished_at", page::format_utc_timestamp(index, page::StepPhase::Finished)}};
    if (!outcome) {
        // An error report ends here and has no observed member.
        report["status"] = "error";
        report["error"] = outcome.error().message;
        return report;
    }
    report["status"] = "ok";
    // A reason from the page load wins over an unmatched selector when a followed click has both.
    if (const std::string* reason = find_string(*outcome, "partial_reason")) {
        report["status"] = "partial";
        report["partial_reason"] = *reason;
    } else if (const Json* matched = find_member(*outcome, "matched"); matched && *matched == false) {
        report["status"] = "partial";
        report["partial_reason"] = "selector_not_matched";
    }
    report["observed"] = *outcome;
    return report;
}

PlanRunOutcome execute_plan_actions(std::optional<uint64_t> seed, const Url& start, const net::FetchEngine& fetcher,
                                    std::span<const artifact::Action> actions, std::chrono::milliseconds step_limit) {
    PlanPage page{.seed = seed.value_or(0), .step_limit = step_limit, .url = start};
    PlanRunOutcome run{.url = start};
    for (size_t index = 0; index < actions.size(); ++index) {
        // Copied as text now, since the step may replace page.url.
        const std::string before = page.url.to_string();
        const Result<Json> outcome = run_element_action(fetcher, page, actions[index]);
        // The report is added before the outcome is checked, so that a failed step is in the list
        // too.
        run.steps.push_back(action_report_to_json(index, actions[index], before, page.url.href(), outcome));
        if (!outcome) {
            run.completed = false;
            break;
        }
    }
    // Read while the page still has its engine, which ends with page when this function returns.
    run.html = page.markup();
    run.url = std::move(page.url);
    // The snapshot these actions hold nodes of is not handed out and ends with page.
    run.actions = std::move(page.actions);
    return run;
}

} // namespace mavo::agent
