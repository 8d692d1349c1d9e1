/*
 * Runs a plan against a recording engine and turns the page it ended on into a plat. The final
 * markup is analysed again, then the run's actions, the plan and the seed are laid over that
 * analysis before it becomes JSON. The signer comes last, once every member is in place.
 */
#include "agent/stamp.h"

#include "base/number.h"
#include "page/page_json.h"

#include <chrono>
#include <memory>

namespace mavo::agent {

Json build_plat(const PlanRunOutcome& run, const Url& entry_url, const Json& plan, uint64_t seed,
                std::optional<Json> cassette, std::string_view verb) {
    std::string html = run.html.value_or(std::string());
    page::AnalyzedPage page = page::analyze_page(entry_url.to_string(), run.url, 200, std::move(html));
    // A run that reports no actions keeps those that the analysis found in the markup.
    if (!run.actions.empty())
        page.actions = run.actions;
    page.plan = plan;
    page.seed = seed;
    Json plat = page::page_to_json(page);
    if (!run.completed) {
        // The last reported step counts as the failed one: three reports name step 2, and none
        // names step 0.
        const size_t failed = run.steps.empty() ? 0 : run.steps.size() - 1;
        plat["error"] = fmt::format("{} aborted at step {}: see `steps`", verb, failed);
    }
    plat["steps"] = run.steps;
    if (cassette)
        plat["cassette"] = std::move(*cassette);
    return plat;
}

Json stamp_plan_to_plat(std::optional<uint64_t> seed, std::optional<uint64_t> timeout_ms,
                        const artifact::StampInput& input, const artifact::PlatSigner& signer) {
    net::FetchOptions options{.mode = net::CassetteMode::Recording, .cassette = std::make_shared<net::Cassette>()};
    // Zero, like no value, leaves the engine's default timeout.
    if (timeout_ms && *timeout_ms != 0)
        options.timeout = clamped_duration(*timeout_ms);
    const net::FetchEngine fetcher(std::move(options));

    const PlanRunOutcome run = execute_plan_actions(seed, input.entry_url, fetcher, input.actions);
    Json plat = build_plat(run, input.entry_url, input.plan, seed.value_or(0), fetcher.cassette()->to_json(), "stamp");
    signer.finish(plat, input.entry_url.href());
    return plat;
}

} // namespace mavo::agent
