#pragma once

#include "engine/engine_state.h"

namespace mavo::engine {

/// Runs `source` as a sloppy script, and gives its completion value once a pump has settled the promises in it. Null
/// when they stay pending.
EvalResult<Json> eval_and_deep_resolve(EngineState& state, const std::string& source);

/// The same for a value that page code has given, or for its exception, which is still pending.
EvalResult<Json> deep_resolve(EngineState& state, const js::Result<js::Value>& value);

} // namespace mavo::engine
