#pragma once

#include "web/events/listeners.h"

// Runs an event through its listeners. Both dispatchers throw a TypeError for a value that is no event and for an event
// that is being dispatched. They give false when a listener has cancelled the event. A listener's exception goes to
// the console and the dispatch goes on; only the interrupt ends it.
namespace mavo::web {

/// Calls all listeners of one target in the order of their registration, whether they capture or not.
js::Result<bool> dispatch_event(const ListenerMap& map, const js::Value& target, const js::Value& event);

struct EventPathEntry {
    js::Value node;
    ListenerMap listeners;
};

/// A dispatch at one target whose listeners a script keeps: `step` calls the next of them and gives false when none is
/// left. It is called until then, or until a listener stops the event immediately, with the event's state kept as
/// `dispatch_event` keeps it. Empty, without a call, for a value that is no event of the native classes.
js::Result<std::optional<bool>> dispatch_in_steps(const js::Value& target, const js::Value& event,
                                                  const js::Function& step);

/// Runs the capturing, target and bubbling phases. The path leads from the outermost ancestor to the target.
js::Result<bool> dispatch_node_event(std::span<const EventPathEntry> path, const js::Value& event);

} // namespace mavo::web
