#pragma once

#include "js/class.h"

namespace mavo::web {

/// Shared by a controller and every signal object made for it. The reason is a property of the signal object.
struct AbortSignalState {
    bool aborted = false;
};

struct AbortSignal {
    static constexpr std::string_view CLASS_NAME = "AbortSignal";
    static void describe(js::Class<AbortSignal>& c);

    std::shared_ptr<AbortSignalState> state = std::make_shared<AbortSignalState>();
};

struct AbortController {
    static constexpr std::string_view CLASS_NAME = "AbortController";
    static void describe(js::Class<AbortController>& c);

    std::shared_ptr<AbortSignalState> state = std::make_shared<AbortSignalState>();
};

} // namespace mavo::web
