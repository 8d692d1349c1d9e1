/*
 * Works out the stops of an event on a node and hands them to the dispatcher. Each stop pairs the
 * object a listener sees as the target with the listeners kept for it in a side table, if there
 * are any.
 */
#include "web/dom/event_path.h"

#include "web/dom/side_tables.h"
#include "web/events/listeners.h"

#include <ranges>

namespace mavo::web::dom {

namespace {

/// The owner kept with the node's listeners, which a page may have replaced, or else the node's own object. An owner
/// that cannot be read counts as none.
js::Result<js::Value> target_of(js::Runtime& runtime, const Tree& tree, html::NodeId node,
                                const ListenerMap& listeners) {
    if (listeners) {
        if (auto owner = TRY(runtime.attempt(listeners->get(OWNER_PROPERTY))); owner && !owner->is_nullish())
            return *std::move(owner);
    }
    return node_to_js_element(runtime, tree, node);
}

} // namespace

js::Result<std::vector<EventPathEntry>> build_event_path(js::Runtime& runtime, const Tree& tree, html::NodeId target) {
    // Gathered from the target upwards and walked in reverse afterwards. For an `li` in a `ul` in
    // the body this holds li, ul, body, html, and the path becomes document, html, body, ul, li:
    // hence the one extra place reserved.
    std::vector<html::NodeId> nodes{target};
    for (const html::NodeId ancestor : tree->ancestors(target)) {
        // Ancestors of other kinds are left out; the global `document` gets its entry separately.
        if (tree->is_element(ancestor))
            nodes.push_back(ancestor);
    }

    std::vector<EventPathEntry> path;
    path.reserve(nodes.size() + 1);
    path.push_back({TRY(runtime.global().get("document")),
                    TRY(find_side_table_entry(runtime, NODE_LISTENERS, DOCUMENT_LISTENERS_KEY))});
    for (const html::NodeId node : std::views::reverse(nodes)) {
        const ListenerMap listeners = TRY(find_side_table_entry(runtime, NODE_LISTENERS, node_id_key(node)));
        path.push_back({TRY(target_of(runtime, tree, node, listeners)), listeners});
    }
    return path;
}

js::Result<bool> dispatch_at_node(js::Runtime& runtime, const Tree& tree, html::NodeId target, const js::Value& event) {
    // The path is complete before the first listener runs, so a listener that moves nodes does not
    // change the way of this event.
    const std::vector<EventPathEntry> path = TRY(build_event_path(runtime, tree, target));
    return dispatch_node_event(path, event);
}

} // namespace mavo::web::dom
