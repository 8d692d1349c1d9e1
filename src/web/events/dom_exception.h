#pragma once

#include "js/class.h"
#include "js/memory_charge.h"

namespace mavo::web {

/// Unlike in browsers, it is no `Error` and has no stack.
struct DomException {
    static constexpr std::string_view CLASS_NAME = "DOMException";
    static void describe(js::Class<DomException>& c);

    std::string message;
    std::string name;
    js::MemoryCharge charge;
};

js::Result<js::Value> new_dom_exception_object(js::Runtime& runtime, std::string message, std::string name);

/// `return throw_dom_exception(runtime, "there is one already", "NotSupportedError");`
[[nodiscard]] std::unexpected<js::Thrown> throw_dom_exception(js::Runtime& runtime, std::string message,
                                                              std::string name);

} // namespace mavo::web
