#pragma once

#include "js/class.h"

// Targets other than nodes keep their listener map in their own `__listeners` property.
namespace mavo::web {

js::Result<> add_listener_to_target(const js::Value& target, std::string_view type, const js::Function& callback,
                                    const std::optional<js::Value>& options);
js::Result<> remove_listener_from_target(const js::Value& target, std::string_view type, const js::Function& callback,
                                         const std::optional<js::Value>& options);
js::Result<bool> dispatch_on_listeners(const js::Value& target, const js::Value& event);

/// Gives a class the three methods of such a target.
template <class T>
void describe_event_target(js::Class<T>& c) {
    const auto listener_method = [](auto* change) {
        return [change](const T&, const js::This& self, std::string_view type, const js::Function& callback,
                        const std::optional<js::Value>& options) { return change(self, type, callback, options); };
    };
    c.method("addEventListener", listener_method(add_listener_to_target));
    c.method("removeEventListener", listener_method(remove_listener_from_target));
    c.method("dispatchEvent",
             [](const T&, const js::This& self, const js::Value& event) { return dispatch_on_listeners(self, event); });
}

struct EventTarget {
    static constexpr std::string_view CLASS_NAME = "EventTarget";
    static void describe(js::Class<EventTarget>& c);
};

} // namespace mavo::web
