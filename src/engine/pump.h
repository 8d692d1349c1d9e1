#pragma once

#include "engine/engine_state.h"

namespace mavo::engine {

/// Brings the page to rest: runs its promise jobs, its queued requests and the timers already due, without moving the
/// clock. Gives the number of requests carried out.
EvalResult<uint64_t> pump_pending_requests(EngineState& state);

} // namespace mavo::engine
