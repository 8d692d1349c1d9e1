#pragma once

#include "engine/engine_state.h"
#include "engine/js_engine.h"
#include "js/function.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace mavo::test {

/// Gives page code in `engine` a global `overstay(ms)`, which holds it away from the interrupt for that many
/// milliseconds, calling and allocating nothing, as page code that never polls would: neither the interrupt nor an
/// engine held to what it holds ends it, and its engine is left running once the grace after its deadline is over.
inline void give_overstay(engine::JsEngine& engine) {
    js::Runtime& runtime = engine.state().runtime;
    auto overstay =
        runtime.make([](double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); });
    if (!overstay || !runtime.global().define("overstay", std::move(*overstay)))
        throw std::runtime_error("overstay could not be defined");
}

} // namespace mavo::test
