/*
 * Answers what a script asks about one node: its kind, names and attributes, and its relatives in
 * the tree. The functions read the document through the element's tree and node id, and hand the
 * ids they find to shared helpers that make script values, so nothing here changes the tree. A
 * missing parent reads as undefined, while a missing child or sibling reads as null. Lists of
 * relatives are gathered as ids first and then turned into a script array in one call.
 */
#include "base/ascii.h"
#include "web/dom/element_members.h"

namespace mavo::web::dom {

using html::NodeId;
using html::NodeKind;

namespace {

// The null fallback sets child and sibling lookups apart from the two parent lookups, which pass
// undefined to the same helper.
js::Result<js::Value> wrap_or_null(const Element& self, js::Runtime& runtime, NodeId node) {
    return node_or(runtime, self.tree, node, runtime.null());
}

} // namespace

// The numbers are the DOM `nodeType` values. A kind without a case, such as a fragment, reads as
// 0.
int32_t node_type(const Element& self) {
    switch (self.document().kind(self.node)) {
    case NodeKind::Element: return 1;
    case NodeKind::Text: return 3;
    case NodeKind::Comment: return 8;
    case NodeKind::Document: return 9;
    default: return 0;
    }
}

// An element goes through `tag_name`, so its node name is in upper case too, while `local_name`
// gives the stored spelling.
std::string node_name(const Element& self) {
    switch (self.document().kind(self.node)) {
    case NodeKind::Text: return "#text";
    case NodeKind::Comment: return "#comment";
    case NodeKind::Document: return "#document";
    case NodeKind::Element: return tag_name(self);
    default: return {};
    }
}

// A stored local name `my-card` reads as `MY-CARD`.
std::string tag_name(const Element& self) {
    return ascii_uppercase(self.document().local_name(self.node));
}

std::string local_name(const Element& self) {
    return std::string(self.document().local_name(self.node));
}

// The attributes are copied, charged, before any script value is made.
js::Result<js::Value> attributes(const Element& self, js::Runtime& runtime) {
    const html::Document& document = self.document();
    size_t bytes = 0;
    // The first pass only adds up sizes: for `class="a b"` that is one pair object, 5 bytes of
    // name and 3 of value.
    for (const html::Attribute& attribute : document.attributes(self.node))
        bytes += sizeof(std::pair<std::string, std::string>) + document.spelling(attribute.name).size() +
                 attribute.value.size();
    // A refused charge returns here, before anything is copied. The charge is a local, so it is
    // held until the function returns and covers `copied` for as long as that lives.
    const js::MemoryCharge charge = TRY(js::MemoryCharge::of(runtime, bytes));
    // Owned strings, so that the loop which calls into the runtime no longer reads the document's
    // attribute storage.
    std::vector<std::pair<std::string, std::string>> copied;
    copied.reserve(document.attributes(self.node).size());
    for (const html::Attribute& attribute : document.attributes(self.node))
        copied.emplace_back(document.spelling(attribute.name), attribute.value);

    js::Value list = TRY(runtime.new_array());
    for (size_t index = 0; index < copied.size(); ++index) {
        // Checked once per attribute, so that a pending interrupt can end a long list. A failure
        // at any step of the loop drops the partly built array.
        TRY(runtime.poll_interrupt());
        const js::Value entry = TRY(runtime.new_object());
        TRY(entry.define("name", copied[index].first));
        TRY(entry.define("value", copied[index].second));
        TRY(list.define(index, entry));
    }
    return list;
}

js::Result<js::Value> parent_node(const Element& self, js::Runtime& runtime) {
    return node_or(runtime, self.tree, self.document().parent(self.node), runtime.undefined());
}

js::Result<js::Value> parent_element(const Element& self, js::Runtime& runtime) {
    return node_or(runtime, self.tree, self.document().parent_element(self.node), runtime.undefined());
}

js::Result<js::Value> first_child(const Element& self, js::Runtime& runtime) {
    return wrap_or_null(self, runtime, self.document().first_child(self.node));
}

js::Result<js::Value> last_child(const Element& self, js::Runtime& runtime) {
    return wrap_or_null(self, runtime, self.document().last_child(self.node));
}

js::Result<js::Value> previous_sibling(const Element& self, js::Runtime& runtime) {
    return wrap_or_null(self, runtime, self.document().previous_sibling(self.node));
}

js::Result<js::Value> next_sibling(const Element& self, js::Runtime& runtime) {
    return wrap_or_null(self, runtime, self.document().next_sibling(self.node));
}

js::Result<js::Value> child_nodes(const Element& self, js::Runtime& runtime) {
    return nodes_to_js_array(runtime, self.tree, self.document().children(self.node).to_vector());
}

js::Result<js::Value> first_element_child(const Element& self, js::Runtime& runtime) {
    return wrap_or_null(self, runtime, self.document().first_element_child(self.node));
}

js::Result<js::Value> last_element_child(const Element& self, js::Runtime& runtime) {
    return wrap_or_null(self, runtime, self.document().last_element_child(self.node));
}

js::Result<js::Value> previous_element_sibling(const Element& self, js::Runtime& runtime) {
    return wrap_or_null(self, runtime, self.document().previous_element_sibling(self.node));
}

js::Result<js::Value> next_element_sibling(const Element& self, js::Runtime& runtime) {
    return wrap_or_null(self, runtime, self.document().next_element_sibling(self.node));
}

js::Result<js::Value> children(const Element& self, js::Runtime& runtime) {
    return nodes_to_js_array(runtime, self.tree, self.document().child_elements(self.node).to_vector());
}

// Walks the element children on every call, so the cost grows with their number. Text and comments
// are not visited: two `li` elements with text between them give 2.
int32_t child_element_count(const Element& self) {
    int32_t count = 0;
    for ([[maybe_unused]] const NodeId child : self.document().child_elements(self.node))
        ++count;
    return count;
}

// The node itself does not count, so the document node is not connected.
bool is_connected(const Element& self) {
    // The parent is compared with `NO_NODE` first, so that only an id of a real node is passed on.
    const NodeId parent = self.document().parent(self.node);
    return parent != html::NO_NODE && self.document().is_connected(parent);
}

} // namespace mavo::web::dom
