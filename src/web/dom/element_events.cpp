/*
 * Lets scripts listen for events on a node and fire them. Listener records sit in a side table
 * under the node's id, not in the Element, so every Element for that node finds the same ones.
 * `dispatch_event`, `click` and `reset` all end in `dispatch_at_node`, while `submit` fires
 * nothing here and calls a global hook.
 */
#include "web/dom/element_members.h"
#include "web/dom/event_path.h"
#include "web/dom/side_tables.h"
#include "web/events/event.h"
#include "web/events/listeners.h"

namespace mavo::web::dom {

js::Result<> add_event_listener(const Element& self, const js::This& receiver, js::Runtime& runtime,
                                const std::string& type, const js::Function& callback,
                                const std::optional<js::Value>& options) {
    // Read first, so that options which fail leave no empty entry in the table.
    const ListenerOptions read = TRY(read_listener_options(options));
    const std::string key = node_id_key(self.node);
    auto entry = TRY(find_side_table_entry(runtime, NODE_LISTENERS, key));
    if (!entry) {
        // The null prototype keeps the owner lookup below from finding anything inherited.
        entry.emplace(TRY(runtime.new_object(runtime.null())));
        TRY(set_side_table_entry(runtime, NODE_LISTENERS, key, *entry));
    }
    // Only the first receiver is recorded; later calls leave it in place.
    if (TRY(entry->get(OWNER_PROPERTY)).is_nullish())
        TRY(entry->set(OWNER_PROPERTY, receiver));
    return add_listener_record(*entry, type, callback, read);
}

js::Result<> remove_event_listener(const Element& self, js::Runtime& runtime, const std::string& type,
                                   const js::Function& callback, const std::optional<js::Value>& options) {
    const ListenerOptions read = TRY(read_listener_options(options));
    const auto entry = TRY(find_side_table_entry(runtime, NODE_LISTENERS, node_id_key(self.node)));
    // A node without an entry has nothing to remove, and none is made for it.
    if (!entry)
        return {};
    // Of the options only `capture` is passed on, so the others play no part in the removal.
    return remove_listener_record(*entry, type, callback, read.capture);
}

js::Result<bool> dispatch_event(const Element& self, js::Runtime& runtime, const js::Value& event) {
    return dispatch_at_node(runtime, self.tree, self.node, event);
}

// The event comes from whatever `MouseEvent` the page sees now, made from options that inherit nothing of the page's.
// Nothing follows the dispatch: no default action.
js::Result<> click(const Element& self, js::Runtime& runtime) {
    constexpr std::string_view FACTORY = "(() => new MouseEvent('click', { __proto__: null, bubbles: true, cancelable: "
                                         "true, composed: true, button: 0, buttons: 0, detail: 1, }))";
    // This yields just the arrow function. `MouseEvent` is looked up when it is called, so a
    // failure there returns before anything is dispatched.
    const js::Value factory = TRY(runtime.evaluate(std::string(FACTORY), js::Strictness::Strict, "eval_script"));
    const js::Value event = TRY(factory.call());
    TRY(dispatch_at_node(runtime, self.tree, self.node, event));
    return {};
}

// The state goes before the event, which cannot be cancelled: no listener can stop a reset.
js::Result<> reset(const Element& self, js::Runtime& runtime) {
    if (!is_form_element(self))
        return {};
    // Without their entries the controls and options fall back to their attributes: an input with
    // `value="a"` that a script set to "b" reads "a" again.
    TRY(delete_side_table_entries(runtime, NODE_IDL_STATE, form_reset_nodes(self)));
    const js::Value event = TRY(new_event_object(runtime, "reset", {.bubbles = true}));
    TRY(dispatch_at_node(runtime, self.tree, self.node, event));
    return {};
}

js::Result<> submit(const Element& self, const js::This& receiver, js::Runtime& runtime) {
    if (!is_form_element(self))
        return {};
    const js::Value hook = TRY(runtime.global().get("__mavoFormSubmitNow"));
    // When the global is not a function, the call succeeds and does nothing.
    if (hook.is_function())
        TRY(hook.call(receiver));
    return {};
}

} // namespace mavo::web::dom
