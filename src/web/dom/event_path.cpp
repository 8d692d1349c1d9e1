#include "web/dom/event_path.h"

#include "web/dom/side_tables.h"

#include <ranges>

namespace mavo::web::dom {

js::Result<std::vector<EventPathEntry>> build_event_path(js::Runtime& runtime, const Tree& tree, html::NodeId target) {
    std::vector<html::NodeId> nodes{target};
    for (const html::NodeId ancestor : tree->ancestors(target)) {
        if (tree->is_element(ancestor))
            nodes.push_back(ancestor);
    }

    std::vector<EventPathEntry> path;
    path.reserve(nodes.size() + 1);
    path.push_back({TRY(runtime.global().get("document")),
                    TRY(find_side_table_entry(runtime, NODE_LISTENERS, DOCUMENT_LISTENERS_KEY))});
    for (const html::NodeId node : std::views::reverse(nodes)) {
        path.push_back({TRY(node_to_js_element(runtime, tree, node)),
                        TRY(find_side_table_entry(runtime, NODE_LISTENERS, node_id_key(node)))});
    }
    return path;
}

js::Result<bool> dispatch_at_node(js::Runtime& runtime, const Tree& tree, html::NodeId target, const js::Value& event) {
    const std::vector<EventPathEntry> path = TRY(build_event_path(runtime, tree, target));
    return dispatch_node_event(path, event);
}

} // namespace mavo::web::dom
