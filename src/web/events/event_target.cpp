#include "web/events/event_target.h"

#include "web/events/dispatch.h"

namespace mavo::web {

namespace {

constexpr std::string_view LISTENERS_PROPERTY = "__listeners";

} // namespace

js::Result<> add_listener_to_target(const js::Value& target, std::string_view type, const js::Function& callback,
                                    const std::optional<js::Value>& options) {
    const ListenerOptions read = TRY(read_listener_options(options));
    auto map = TRY(target.get<ListenerMap>(LISTENERS_PROPERTY));
    if (!map) {
        map.emplace(TRY(target.runtime().new_object()));
        TRY(target.set(LISTENERS_PROPERTY, *map));
    }
    return add_listener_record(*map, type, callback, read);
}

js::Result<> remove_listener_from_target(const js::Value& target, std::string_view type, const js::Function& callback,
                                         const std::optional<js::Value>& options) {
    const ListenerOptions read = TRY(read_listener_options(options));
    const auto map = TRY(target.get<ListenerMap>(LISTENERS_PROPERTY));
    if (!map)
        return {};
    return remove_listener_record(*map, type, callback, read.capture);
}

js::Result<bool> dispatch_on_listeners(const js::Value& target, const js::Value& event) {
    return dispatch_event(TRY(target.get<ListenerMap>(LISTENERS_PROPERTY)), target, event);
}

void EventTarget::describe(js::Class<EventTarget>& c) {
    c.constructor([] { return EventTarget{}; });
    describe_event_target(c);
}

} // namespace mavo::web
