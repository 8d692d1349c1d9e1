#pragma once

#include "engine/engine_state.h"

namespace mavo::engine {

/// Runs `source` as a sloppy script, and gives its completion value once a pump has settled the promises in it. Null
/// when they stay pending.
EvalResult<Json> eval_and_deep_resolve(EngineState& state, const std::string& source);

} // namespace mavo::engine
