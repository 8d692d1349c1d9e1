#pragma once

#include "engine/engine_state.h"

namespace mavo::engine {

/// `setTimeout`, `setInterval`, `clearTimeout` and `clearInterval`.
js::Result<> install_timers(EngineState& state);

/// Moves the clock on and runs the timers that fall due. What a callback throws becomes a console error.
EvalResult<> fire_due_timers(EngineState& state, uint64_t advance_ms);

} // namespace mavo::engine
