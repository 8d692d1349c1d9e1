#pragma once

#include "engine/engine_state.h"

// The orders in which the parts of a page's world are put in place. They are behaviour: many a script defines a name
// only where an earlier one has not.
namespace mavo::engine {

/// Everything that does not depend on a document, once for each engine, before any script of a page or a caller.
EvalResult<> install_environment(EngineState& state);

/// Moves `location` and the history to `url`, for a document that is about to be installed.
EvalResult<> set_base_url(EngineState& state, const Url& url);

/// Gives scripts the realm's document, at each load and navigation.
EvalResult<> install_document(EngineState& state);

} // namespace mavo::engine
