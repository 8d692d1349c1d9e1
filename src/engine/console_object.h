#pragma once

#include "engine/engine_state.h"

namespace mavo::engine {

/// The global `console`, whose methods append to the realm's. Their entries count against the script memory limit.
js::Result<> install_console(EngineState& state);

} // namespace mavo::engine
