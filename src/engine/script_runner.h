#pragma once

#include "engine/engine_state.h"

namespace mavo::engine {

/// Runs the script elements of the realm's document, in one pass in document order, and then pumps. A script that
/// throws or cannot be fetched leaves one script failure and one console error, and the run goes on.
EvalResult<ScriptRunReport> run_page_scripts(EngineState& state, FetchPolicy policy);

} // namespace mavo::engine
