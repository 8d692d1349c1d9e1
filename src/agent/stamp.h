#pragma once

#include "agent/plan.h"
#include "artifact/plat.h"
#include "artifact/stamp_input.h"

#include <cstdint>
#include <optional>
#include <string_view>

// Plats made from plan runs. `stamp`, `run`, `refresh` and templates build them the same way, so that a replay of a
// plat can give its bytes again.
namespace mavo::agent {

/// The plat of a run that is over: the page it ended on with `plan` and `seed`, its "steps", "error" when it stopped
/// at a failed step, and `cassette` when given. Neither hashed nor signed: `PlatSigner::finish` does that last.
Json build_plat(const PlanRunOutcome& run, const Url& entry_url, const Json& plan, uint64_t seed,
                std::optional<Json> cassette, std::string_view verb);

/// Runs the plan live, recording every exchange, and gives the plat of it, finished by `signer`. The signer is
/// prepared first, so that nothing is done that could not be recorded. A step that fails is no failure here: the
/// plat tells of it under "error".
Json stamp_plan_to_plat(std::optional<uint64_t> seed, std::optional<uint64_t> timeout_ms,
                        const artifact::StampInput& input, const artifact::PlatSigner& signer);

} // namespace mavo::agent
