#pragma once

#include "engine/engine_state.h"

namespace mavo::engine {

/// Serves `import` declarations and the `import()` expression: through the import map, then from the engine's cache
/// or the network.
void install_module_loader(EngineState& state);

/// The global function `import`. Unlike the expression, it always resolves against the document's URL, and it runs
/// the module anew at each call.
js::Result<> install_dynamic_import(EngineState& state);

} // namespace mavo::engine
