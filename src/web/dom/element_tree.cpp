/*
 * Lets scripts insert, remove, clone and compare nodes. Both insertions go through `insert`, which
 * refuses nodes of another tree, and `append_child` then tells the slots when the parent is a
 * shadow host. Both removals list the whole subtree, detach its top, and then clear the side table
 * entries kept for the listed nodes. The errors for a refused insertion are thrown before any
 * event is sent.
 */
#include "base/ascii.h"
#include "web/dom/element_members.h"
#include "web/dom/event_path.h"
#include "web/dom/shadow_root.h"
#include "web/dom/side_tables.h"
#include "web/events/dom_exception.h"
#include "web/events/event.h"

namespace mavo::web::dom {

using html::NO_NODE;
using html::NodeId;

namespace {

/// Moves `node` before `reference`, a child of the parent, or to its end, or moves its children there.
js::Result<> insert(js::Runtime& runtime, const Element& parent, const Element& node, NodeId reference) {
    // A node id means something only within its own tree, so the ids of two trees must not be
    // mixed in one call to the document.
    if (node.tree != parent.tree)
        return throw_dom_exception(runtime, "The node belongs to another document.", "HierarchyRequestError");
    html::Document& document = parent.document();
    // With `NO_NODE` as the reference the node, or its children, go to the end of the parent. The
    // document itself refuses an impossible move, and that becomes the hierarchy error.
    const bool inserted = gives_up_children(runtime, node) ? document.move_children(node.node, parent.node, reference)
                                                           : document.insert_before(parent.node, node.node, reference);
    if (!inserted)
        return throw_hierarchy_error(runtime);
    return {};
}

/// The node first, then its descendants in document order.
std::vector<NodeId> subtree_of(const html::Document& document, NodeId node) {
    std::vector<NodeId> nodes{node};
    for (const NodeId descendant : document.descendants(node))
        nodes.push_back(descendant);
    return nodes;
}

/// Announces a new child of a shadow host to the slots of its shadow tree that take it.
js::Result<> fire_slot_changes(js::Runtime& runtime, const Element& host, const std::vector<NodeId>& added) {
    const auto entry = TRY(find_side_table_entry(runtime, SHADOW_ROOTS, node_id_key(host.node)));
    const ShadowRoot* shadow = entry ? entry->native<ShadowRoot>() : nullptr;
    // A parent without a shadow root is the usual case and ends here quietly.
    if (!shadow)
        return {};

    const html::Document& document = *shadow->tree;
    std::vector<NodeId> slots;
    for (const NodeId child : added) {
        // The wanted name is read from the host's document and the slots from the shadow root's.
        const std::string_view wanted = host.document().attribute(child, "slot").value_or("");
        for (const NodeId slot : document.descendant_elements(shadow->root)) {
            // A slot is listed once for each added child it takes, so two children that name the
            // same slot lead to two events on it. A child that no slot takes adds nothing.
            if (equals_ignoring_ascii_case(document.local_name(slot), "slot") &&
                document.attribute(slot, html::Name::Name).value_or("") == wanted)
                slots.push_back(slot);
        }
    }
    const Tree tree = shadow->tree;
    // All slots are known before the first event is sent, because a listener may change the tree.
    // A listener's failure that reaches `dispatch_at_node` as an error ends the loop.
    for (const NodeId slot : slots) {
        const js::Value event = TRY(new_event_object(runtime, "slotchange", {.bubbles = true}));
        TRY(dispatch_at_node(runtime, tree, slot, event));
    }
    return {};
}

// `remove_child` clears both tables, while `remove` clears the listeners only and leaves the IDL
// state of the nodes.
js::Result<> forget_removed(js::Runtime& runtime, const std::vector<NodeId>& removed, bool idl_state_too) {
    TRY(delete_side_table_entries(runtime, NODE_LISTENERS, removed));
    if (idl_state_too)
        TRY(delete_side_table_entries(runtime, NODE_IDL_STATE, removed));
    return {};
}

} // namespace

std::unexpected<js::Thrown> throw_hierarchy_error(js::Runtime& runtime) {
    return throw_dom_exception(runtime,
                               "The new child cannot be inserted here: it is the parent, contains it, or the parent "
                               "cannot have children.",
                               "HierarchyRequestError");
}

// Two things count as a fragment: a node of that kind, and an element marked as a holder in the
// DOM state. Whoever inserts nodes has to ask this first, since for both the children move and the
// node itself stays out.
bool gives_up_children(js::Runtime& runtime, const Element& node) {
    return node.document().kind(node.node) == html::NodeKind::Fragment ||
           dom_state(runtime).is_holder(node.tree, node.node);
}

js::Result<js::Value> append_child(const Element& self, const Element& child, js::Runtime& runtime) {
    // What a fragment brings is known only before the move.
    std::vector<NodeId> added{child.node};
    // The tree is compared first, as the child's id is about to be looked up in this element's
    // document. For a node of another tree the list does not matter, because `insert` throws.
    if (child.tree == self.tree && gives_up_children(runtime, child))
        added = self.document().children(child.node).to_vector();
    TRY(insert(runtime, self, child, NO_NODE));
    TRY(fire_slot_changes(runtime, self, added));
    // For a fragment this returns the fragment, whose children have moved away.
    return node_to_js_element(runtime, child.tree, child.node);
}

js::Result<js::Value> insert_before(const Element& self, const Element& node, const Element* reference,
                                    js::Runtime& runtime) {
    // No reference means the end of the children. With a reference that is not a child of this
    // element nothing moves, and the node is still returned.
    if (!reference) {
        TRY(insert(runtime, self, node, NO_NODE));
    } else if (reference->tree == self.tree && self.document().parent(reference->node) == self.node) {
        TRY(insert(runtime, self, node, reference->node));
    }
    return node_to_js_element(runtime, node.tree, node.node);
}

js::Result<js::Value> remove_child(const Element& self, const Element& child, js::Runtime& runtime) {
    if (child.tree == self.tree && self.document().parent(child.node) == self.node) {
        // Listeners are kept per node, so the descendants are needed too: removing a `ul` with
        // three `li` elements clears the entries of four nodes.
        const std::vector<NodeId> removed = subtree_of(self.document(), child.node);
        self.document().detach(child.node);
        TRY(forget_removed(runtime, removed, true));
    }
    return node_to_js_element(runtime, child.tree, child.node);
}

js::Result<> remove(const Element& self, js::Runtime& runtime) {
    // A node without a parent is left alone and keeps its listeners.
    if (self.document().parent(self.node) == NO_NODE)
        return {};
    const std::vector<NodeId> removed = subtree_of(self.document(), self.node);
    self.document().detach(self.node);
    return forget_removed(runtime, removed, false);
}

js::Result<js::Value> clone_node(const Element& self, js::IfPassed<js::Value> deep, js::Runtime& runtime) {
    // An undefined `deep` counts as none, as in browsers.
    const bool whole = deep && !deep->is_undefined() ? TRY(deep->as<bool>()) : false;
    const NodeId copy = self.document().clone(self.node, whole);
    // The copy has to be marked as well, or inserting it would insert the holder element itself
    // and not its children.
    if (dom_state(runtime).is_holder(self.tree, self.node))
        dom_state(runtime).add_holder(self.tree, copy);
    return node_to_js_element(runtime, self.tree, copy);
}

bool contains(const Element& self, const Element* other) {
    // The same id can occur in another tree, so the trees are compared before the ids. A null
    // `other` gives false.
    return other && other->tree == self.tree && self.document().contains(self.node, other->node);
}

bool has_child_nodes(const Element& self) {
    return self.document().first_child(self.node) != NO_NODE;
}

} // namespace mavo::web::dom
