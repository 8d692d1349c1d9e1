/*
 * Runs bound steps in turn on one page, turning each description of a target into a concrete ref
 * just before its step runs. Every step that succeeds leaves both a report and a plan entry, and
 * the page it leaves is where the next target is looked up. The first failure ends the whole run
 * with an error and no plat.
 */
#include "agent/template_stamp.h"

#include "agent/plan.h"
#include "agent/stamp.h"
#include "artifact/plat.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace mavo::agent {

namespace {

using Failure = ErrorOf<TemplateFailure>;

// A field that the target leaves out matches anything, so a target with no fields matches every
// entry. An entry without a name fails a target that gives one.
bool matches(const page::ActionEntry& entry, const artifact::LocatorSpec& target) {
    if ((target.role && *target.role != entry.role) || (target.name && target.name != entry.name) ||
        (target.tag && *target.tag != entry.tag) || (target.section && *target.section != entry.section))
        return false;
    // An entry that lacks the attribute fails even when the wanted value is empty, since no value
    // differs from an empty one.
    return std::ranges::all_of(target.attrs, [&](const auto& attribute) {
        return entry.attr(attribute.first) == std::optional<std::string_view>(attribute.second);
    });
}

/// The ref of the one entry that the target describes.
Result<std::string, Failure> resolve_target(const page::ActionList& actions, const artifact::LocatorSpec& target,
                                            size_t index) {
    const page::ActionEntry* found = nullptr;
    for (const page::ActionEntry& entry : actions) {
        if (!matches(entry, target))
            continue;
        // The scan goes on past the first match, since only a second one shows that the
        // description is ambiguous.
        if (found)
            return fail(TemplateFailure::AmbiguousLocator, "step {}: more than one element matches the target", index);
        found = &entry;
    }
    if (!found)
        return fail(TemplateFailure::SelectorNotMatched, "step {}: no element matches the target", index);
    return found->ref;
}

} // namespace

std::string_view template_failure_kind(TemplateFailure failure) {
    constexpr std::string_view NAMES[] = {"domain_not_allowed", "selector_not_matched", "ambiguous_locator",
                                          "step_failed"};
    // The enumerator's value is the index, so the names must keep the order of the enum.
    return NAMES[std::to_underlying(failure)];
}

// Needs at least one step, and the first must hold a URL as its text, since the entry URL is
// parsed from it before anything runs.
Result<Json, ErrorOf<TemplateFailure>> stamp_template(const artifact::TemplateDoc& doc,
                                                      std::span<const artifact::TemplateStep> steps, uint64_t seed) {
    // The hop check sees the first URL of every request and each redirect, whoever made it.
    const auto refused = std::make_shared<std::atomic<bool>>(false);
    const net::FetchEngine recording({.mode = net::CassetteMode::Recording,
                                      .cassette = std::make_shared<net::Cassette>(),
                                      .timeout = std::chrono::seconds(30)});
    net::HttpOptions options = recording.client().options();
    options.check_hop = [&doc, refused](const Url& url) -> Result<> {
        if (doc.allows(url))
            return {};
        // The flag carries the reason out to the step loop, which otherwise sees just a failed
        // action.
        refused->store(true);
        return fail("host is not among the template's domains");
    };
    const net::FetchEngine fetcher = recording.with_options(std::move(options));

    // Binding has checked that every URL to open parses.
    const Url entry_url = Url::parse(steps.front().text).value();
    PlanPage page{.seed = seed, .url = entry_url};
    PlanRunOutcome run{.url = entry_url};
    Json plan = Json::array();
    for (size_t index = 0; index < steps.size(); ++index) {
        const artifact::TemplateStep& step = steps[index];
        artifact::Action action{.verb = step.verb};
        if (step.verb == artifact::Verb::Open)
            action.url = step.text;
        else
            action.ref = TRY(resolve_target(page.actions, step.target, index));
        // A fill thus carries both a ref and a value, while an open carries its URL alone.
        if (step.verb == artifact::Verb::Fill)
            action.value = step.text;

        // Taken before the action runs, which may move the page to another URL.
        const std::string before = page.url.to_string();
        const Result<Json> outcome = run_element_action(fetcher, page, action);
        if (!outcome) {
            // Read only after a failure: a refused request does not by itself end a step that
            // succeeds.
            if (refused->load())
                return fail(TemplateFailure::DomainNotAllowed, "step {}: a request left the template's domains", index);
            return fail(TemplateFailure::StepFailed, "step {} ({}) failed: {}", index, artifact::verb_name(step.verb),
                        outcome.error().message);
        }
        run.steps.push_back(action_report_to_json(index, action, before, page.url.href(), outcome));
        plan.push_back(artifact::action_to_json(action));
    }
    run.html = page.markup();
    run.url = std::move(page.url);
    run.actions = std::move(page.actions);

    Json plat = build_plat(run, entry_url, plan, seed, fetcher.cassette()->to_json(), "stamp");
    // Computed last, as a member added afterwards would not be covered by the hash.
    plat["plat_hash"] = artifact::plat_hash(plat);
    return plat;
}

} // namespace mavo::agent
