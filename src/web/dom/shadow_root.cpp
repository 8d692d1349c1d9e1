/*
 * Gives scripts the shadow root object: searches, child changes and markup over the nodes below
 * `root`. The root is a node of the same tree as its host, so the document's ordinary functions
 * work on it. `holds` tells whether a node belongs to this shadow tree, which decides if appending
 * moves or copies it and if removing does anything. `describe` binds the functions to the script
 * class, whose constructor only throws.
 */
#include "web/dom/shadow_root.h"

#include "html/parser.h"
#include "html/serializer.h"
#include "web/dom/element.h"

#include <fmt/format.h>

namespace mavo::web::dom {

using html::NO_NODE;
using html::NodeId;
using html::NodeKind;

namespace {

/// A copy of a node of another tree, made in this one: elements keep their local name and attribute values, text its
/// data, and every other node becomes an empty text. Children follow, under whatever the copy became.
NodeId copy_in(html::Document& document, const html::Document& from, NodeId source) {
    const auto copy_alone = [&document, &from](NodeId node) {
        switch (from.kind(node)) {
        case NodeKind::Element: {
            // The name is copied into a string of its own because `from` can be the same document
            // as `document`, when a node from elsewhere in this tree is appended.
            const NodeId copy = document.create_element(std::string(from.local_name(node)));
            // Attributes are copied out first: adding to the copy may move the arena's storage.
            std::vector<std::pair<std::string, std::string>> attributes;
            for (const html::Attribute& attribute : from.attributes(node))
                attributes.emplace_back(from.spelling(attribute.name), attribute.value);
            for (const auto& [name, value] : attributes)
                document.set_attribute(copy, name, value);
            return copy;
        }
        case NodeKind::Text: return document.create_text(std::string(from.data(node)));
        default: return document.create_text("");
        }
    };
    const NodeId top = copy_alone(source);
    // The nodes still to be expanded are kept in a list and not on the call stack, so a deeply
    // nested source does not cause deep recursion.
    std::vector<std::pair<NodeId, NodeId>> pending{{source, top}};
    while (!pending.empty()) {
        const auto [original, copy] = pending.back();
        pending.pop_back();
        // The children are walked from last to first and each copy is put in front of those
        // already made, which keeps their order: for a, b, c the copy holds c, then b c, then a b
        // c.
        for (NodeId child = from.last_child(original); child != NO_NODE; child = from.previous_sibling(child)) {
            const NodeId child_copy = copy_alone(child);
            document.insert_before(copy, child_copy, document.first_child(copy));
            pending.emplace_back(child, child_copy);
        }
    }
    return top;
}

js::Result<js::Value> root_query_selector(const ShadowRoot& self, js::Runtime& runtime, const std::string& text) {
    const auto selector = compiled_selector(runtime, text);
    QueryScratch scratch(runtime);
    const NodeId found = selector ? selector->first(self.document(), self.root, scratch.keeper()) : NO_NODE;
    // A miss reads as null here, while the same search on an element reads as undefined.
    return node_or(runtime, self.tree, found, runtime.null());
}

js::Result<js::Value> root_query_selector_all(const ShadowRoot& self, js::Runtime& runtime, const std::string& text) {
    const auto selector = compiled_selector(runtime, text);
    QueryScratch scratch(runtime);
    if (!selector)
        return runtime.new_array();
    return nodes_to_js_array(runtime, self.tree, selector->all(self.document(), self.root, scratch.keeper()));
}

js::Result<js::Value> root_get_element_by_id(const ShadowRoot& self, js::Runtime& runtime, const std::string& id) {
    const html::Document& document = self.document();
    for (const NodeId node : document.descendant_elements(self.root)) {
        // The first match in the order of the walk wins. An element without an `id` attribute has
        // no value to compare and does not match, even when the text is empty.
        if (document.attribute(node, html::Name::Id) == std::string_view(id))
            return node_to_js_element(runtime, self.tree, node);
    }
    return runtime.undefined();
}

// A node of this tree moves, also one that has left it; a node of any other is copied, and stays where it is. A
// fragment gives up its children.
js::Result<js::Value> root_append_child(const ShadowRoot& self, js::Runtime& runtime, const Element& child) {
    html::Document& document = self.document();
    // The root cannot become its own child, so this call changes nothing and returns the root.
    if (child.node == self.root && child.tree == self.tree)
        return node_to_js_element(runtime, self.tree, child.node);
    if (child.tree == self.tree &&
        (document.kind(child.node) == NodeKind::Fragment || dom_state(runtime).is_holder(child.tree, child.node))) {
        // A fragment that contains this root cannot move its children into it without making a
        // cycle, so the tree is left as it is.
        if (document.contains(child.node, self.root))
            return node_to_js_element(runtime, self.tree, child.node);
        document.move_children(child.node, self.root);
        return node_to_js_element(runtime, self.tree, child.node);
    }
    // Holds the node that ends up under the root: the given one when it moves, the copy when it
    // does not. The script gets this node back, so after appending a foreign node it must go on
    // with the returned one.
    NodeId appended = child.node;
    if (self.holds(runtime, child))
        document.append_child(self.root, child.node);
    else
        document.append_child(self.root, appended = copy_in(document, child.document(), child.node));
    return node_to_js_element(runtime, self.tree, appended);
}

js::Result<js::Value> root_remove_child(const ShadowRoot& self, js::Runtime& runtime, const Element& child) {
    // A node that does not belong to this shadow tree is not detached from where it stands, and is
    // returned all the same.
    if (self.holds(runtime, child))
        self.document().detach(child.node);
    return node_to_js_element(runtime, child.tree, child.node);
}

js::Result<js::Value> root_host(const ShadowRoot& self, const js::This& receiver, js::Runtime& runtime) {
    // Prefers the object that `attach_shadow` stored, so that a script meets the same host object
    // again. Without it, one is made from the host's id.
    js::Value stored = TRY(receiver.get("__host"));
    if (!stored.is_nullish())
        return stored;
    return node_to_js_element(runtime, self.tree, self.host);
}

void set_root_inner_html(const ShadowRoot& self, const js::Coerced<std::string>& markup) {
    html::Document& document = self.document();
    // The markup is parsed as the content of a body element into a separate fragment. The old
    // children are detached only once that is complete, and before the new ones move in, so the
    // two never mix.
    const NodeId fragment = html::parse_fragment(document, markup.value, html::Name::Body);
    document.detach_children(self.root);
    document.move_children(fragment, self.root);
}

js::Result<js::Value> child_or_null(const ShadowRoot& self, js::Runtime& runtime, NodeId node) {
    return node_or(runtime, self.tree, node, runtime.null());
}

} // namespace

// The root does not hold itself. A node that was taken out has another topmost ancestor, so the
// home remembered in the DOM state is asked as well; this lets `appendChild` move it back where it
// would otherwise make a copy.
bool ShadowRoot::holds(js::Runtime& runtime, const Element& node) const {
    if (node.tree != tree || node.node == root)
        return false;
    return tree->root_of(node.node) == root || dom_state(runtime).shadow_home(tree, node.node) == root;
}

std::string shadow_tree_key(NodeId root) {
    // Root 26 gives "0x1a". Entries are written and looked up through this one function, so a
    // change of the format reaches both sides.
    return fmt::format("0x{:x}", root);
}

void ShadowRoot::describe(js::Class<ShadowRoot>& c) {
    c.constructor([](js::Runtime& runtime) -> js::Result<ShadowRoot> {
        // The text is a format string, so the doubled braces come out as `{mode}`.
        return runtime.throw_type_error("Illegal constructor: ShadowRoot is not directly constructible. Use "
                                        "Element.prototype.attachShadow({{mode}}) instead.");
    });
    c.method("querySelector", root_query_selector);
    c.method("querySelectorAll", root_query_selector_all);
    c.method("getElementById", root_get_element_by_id);
    c.method("appendChild", root_append_child);
    c.method("removeChild", root_remove_child);

    c.getter("firstChild", [](const ShadowRoot& self, js::Runtime& runtime) {
        return child_or_null(self, runtime, self.document().first_child(self.root));
    });
    c.getter("childNodes", [](const ShadowRoot& self, js::Runtime& runtime) {
        return nodes_to_js_array(runtime, self.tree, self.document().children(self.root).to_vector());
    });
    c.getter("host", root_host);
    c.getter("lastChild", [](const ShadowRoot& self, js::Runtime& runtime) {
        return child_or_null(self, runtime, self.document().last_child(self.root));
    });
    c.getter("children", [](const ShadowRoot& self, js::Runtime& runtime) {
        return nodes_to_js_array(runtime, self.tree, self.document().child_elements(self.root).to_vector());
    });
    // The mode can be read on any root object, also a closed one, which a script gets only from
    // the `attachShadow` call or from code that passes it on.
    c.getter("mode", [](const ShadowRoot& self) { return self.mode; });
    c.accessor(
        "innerHTML",
        [](const ShadowRoot& self, js::Runtime& runtime) {
            return charged_text(
                runtime, [&](ChargingKeeper& keeper) { return html::inner_html(self.document(), self.root, &keeper); });
        },
        set_root_inner_html);
}

} // namespace mavo::web::dom
