#pragma once

#include "engine/js_engine.h"

#include <cstddef>
#include <functional>

// What the server's pages and the batch's rows share about the engines they make.
namespace mavo::cli {

/// Below this, an engine would fail on ordinary pages: a server's page or a batch row with less room than this is
/// refused its engine instead.
inline constexpr size_t SMALLEST_ENGINE_SHARE = size_t{16} << 20;

/// What a small page's engine holds once it has started, as measured: a batch's read of a page of a few hundred bytes
/// peaks 2.3 MiB above its open. A row keeps this much for its engine until the engine has drawn it.
inline constexpr size_t ENGINE_START_MEMORY = size_t{4} << 20;

/// What an engine holds of its own once it has started, before a page's document and scripts: its built-ins, as
/// measured (an engine that has run the few scripts of a small page holds 431 KiB).
inline constexpr size_t ENGINE_BUILT_INS_MEMORY = size_t{512} << 10;

/// Called with each engine that a server's page or a batch row makes, before its page is loaded. A seam for tests,
/// which give page code there what no page can be relied on to do, such as staying away from the interrupt.
using EngineHook = std::function<void(engine::JsEngine&)>;

} // namespace mavo::cli
