#pragma once

#include "engine/js_engine.h"

#include <cstddef>
#include <functional>

// What the server's pages and the batch's rows share about the engines they make.
namespace mavo::cli {

/// Below this, an engine would fail on ordinary pages: a server's page or a batch row with less room than this is
/// refused its engine instead.
inline constexpr size_t SMALLEST_ENGINE_SHARE = size_t{16} << 20;

/// Called with each engine that a server's page or a batch row makes, before its page is loaded. A seam for tests,
/// which give page code there what no page can be relied on to do, such as staying away from the interrupt.
using EngineHook = std::function<void(engine::JsEngine&)>;

} // namespace mavo::cli
