#pragma once

#include "web/dom/tree.h"
#include "web/events/dispatch.h"

namespace mavo::web::dom {

/// The key of the document's own listeners in `__nodeListeners`.
inline constexpr std::string_view DOCUMENT_LISTENERS_KEY = "document";

/// Where an event at `target` travels: the global `document`, the target's element ancestors from the outermost down,
/// and the target, each with its listeners.
js::Result<std::vector<EventPathEntry>> build_event_path(js::Runtime& runtime, const Tree& tree, html::NodeId target);

/// Dispatches along that path, and gives false when a listener cancelled the event.
js::Result<bool> dispatch_at_node(js::Runtime& runtime, const Tree& tree, html::NodeId target, const js::Value& event);

} // namespace mavo::web::dom
