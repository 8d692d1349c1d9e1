#include "web/dom/element_members.h"
#include "web/dom/event_path.h"
#include "web/dom/side_tables.h"
#include "web/events/listeners.h"

namespace mavo::web::dom {

js::Result<> add_event_listener(const Element& self, const js::This& receiver, js::Runtime& runtime,
                                const std::string& type, const js::Function& callback,
                                std::optional<js::Value> options) {
    const ListenerOptions read = TRY(read_listener_options(options));
    const std::string key = node_id_key(self.node);
    auto entry = TRY(find_side_table_entry(runtime, NODE_LISTENERS, key));
    if (!entry) {
        entry.emplace(TRY(runtime.new_object()));
        TRY(set_side_table_entry(runtime, NODE_LISTENERS, key, *entry));
    }
    if (TRY(entry->get(OWNER_PROPERTY)).is_nullish())
        TRY(entry->set(OWNER_PROPERTY, receiver));
    return add_listener_record(*entry, type, callback, read);
}

js::Result<> remove_event_listener(const Element& self, js::Runtime& runtime, const std::string& type,
                                   const js::Function& callback, std::optional<js::Value> options) {
    const ListenerOptions read = TRY(read_listener_options(options));
    const auto entry = TRY(find_side_table_entry(runtime, NODE_LISTENERS, node_id_key(self.node)));
    if (!entry)
        return {};
    return remove_listener_record(*entry, type, callback, read.capture);
}

js::Result<bool> dispatch_event(const Element& self, js::Runtime& runtime, const js::Value& event) {
    return dispatch_at_node(runtime, self.tree, self.node, event);
}

} // namespace mavo::web::dom
