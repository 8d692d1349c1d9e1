#pragma once

#include "artifact/action.h"
#include "base/deadline.h"
#include "base/json.h"
#include "base/url.h"
#include "engine/engine_thread.h"
#include "engine/js_engine.h"
#include "engine/session.h"
#include "html/document.h"
#include "net/fetch_engine.h"
#include "page/actions.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Running a plan's actions one by one on a live page, as stamping, replaying and templates do.
namespace mavo::agent {

/// However many steps a plan has, each gets this long for its fetches and its scripts.
inline constexpr std::chrono::milliseconds PLAN_STEP_LIMIT = std::chrono::seconds(30);

/// Where a plan run stands between two steps. The executor replaces what a step changes; a failed step keeps what it
/// had already replaced.
struct PlanPage {
    /// The engine ends on the thread it lived on.
    ~PlanPage() {
        if (thread && engine)
            thread->run([this] { engine.reset(); });
    }

    /// The markup of the live document, read on the engine's thread; none without an engine.
    std::optional<std::string> markup() {
        std::optional<std::string> html;
        if (thread && engine)
            thread->run([&] { html = engine->document_html(); });
        return html;
    }

    /// Of every engine the run opens.
    uint64_t seed = 0;
    /// Of each step.
    std::chrono::milliseconds step_limit = PLAN_STEP_LIMIT;
    /// Of the step under way.
    Deadline deadline;
    /// Opened by the first step that needs a page.
    std::optional<engine::JsEngine> engine;
    Url url;
    /// What refs name, from the last page loaded or the live document after the last action.
    page::ActionList actions;
    /// The parse that `actions` were found in, whose nodes they hold.
    html::Document snapshot;
    /// Where the steps run, and so where the engine lives, from the first step on.
    std::unique_ptr<engine::EngineThread> thread;
};

/// Carries out one action and gives what it observed, an object whose keys say what happened; or the step's error.
/// Pages are loaded through `fetcher`, and so recorded or replayed as it does; engines get its cassette mode. A step
/// still fetching or running page code at the page's step limit is stopped there and fails with a timeout; its
/// engine has then been interrupted. The step runs on the page's thread; where its page code has not come back
/// `engine::LAST_RESORT_GRACE` after the limit, it fails the same way, and the engine is left to that thread.
Result<Json> run_element_action(const net::FetchEngine& fetcher, PlanPage& page, const artifact::Action& action);

/// `{"snapshot_tag", "live_tag"}` when the target's element in the live document has another tag than the snapshot
/// recorded. None when it matches, when there is no such element, or when the probe fails.
std::optional<Json> probe_element_tag_js(engine::JsEngine& engine, const engine::ActionTarget& target,
                                         std::string_view snapshot_tag);

/// The report of one step. Its times follow from the index alone, so that a replay gives the same bytes.
Json action_report_to_json(uint64_t index, const artifact::Action& action, std::string_view url_before,
                           std::string_view url_after, const Result<Json>& outcome);

struct PlanRunOutcome {
    /// The markup of the page the run ended on, as its scripts left it. None when no page was opened, or when it was
    /// left running.
    std::optional<std::string> html;
    /// One report a step that ran, the failed one last.
    Json steps = Json::array();
    /// Where the run ended.
    Url url;
    /// Of the page the run ended on.
    page::ActionList actions;
    /// Every step ran and none failed.
    bool completed = true;
};

/// Runs the actions in order from `start`, each within `step_limit`, and stops after the first step that fails. A
/// partial step does not stop it.
PlanRunOutcome execute_plan_actions(std::optional<uint64_t> seed, const Url& start, const net::FetchEngine& fetcher,
                                    std::span<const artifact::Action> actions,
                                    std::chrono::milliseconds step_limit = PLAN_STEP_LIMIT);

} // namespace mavo::agent
