#pragma once

#include "engine/engine_state.h"

namespace mavo::engine {

/// The one way in which a script value leaves the engine as data. An error becomes {"message", "name", "stack"} and
/// an element {"attrs", "outerHTML", "tag"}; other objects go through the page's own `JSON.stringify`.
EvalResult<Json> describe_js_value(EngineState& state, const js::Value& value);

} // namespace mavo::engine
