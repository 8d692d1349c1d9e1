#pragma once

#include "artifact/action.h"
#include "base/json.h"
#include "base/url.h"

#include <vector>

namespace mavo::artifact {

/// A plan, ready to be run.
struct StampInput {
    std::vector<Action> actions;
    /// That of the first `open` action, or of the fingerprint.
    Url entry_url;
    /// The actions as they stood in the input.
    Json plan;
};

/// Takes the plan from a bare array of actions, from a plat's "plan", or from a fingerprint that holds. A plat's hash
/// and signature are not looked at.
Result<StampInput> load_stamp_input(const Json& value);

} // namespace mavo::artifact
