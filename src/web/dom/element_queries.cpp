/*
 * Runs selector and class-name searches that start from one element. The selector functions first
 * get the compiled form of the text, then set up scratch space whose keeper goes along with the
 * search. Lookups of a single node give undefined when nothing is found, and lookups of several
 * give an empty array.
 */
#include "web/dom/document.h"
#include "web/dom/element_members.h"

namespace mavo::web::dom {

using html::NO_NODE;
using html::NodeId;

// A selector that does not parse finds nothing, and throws nothing.

js::Result<js::Value> query_selector(const Element& self, js::Runtime& runtime, const std::string& text) {
    const auto selector = compiled_selector(runtime, text);
    QueryScratch scratch(runtime);
    const NodeId found = selector ? selector->first(self.document(), self.node, scratch.keeper()) : NO_NODE;
    return node_or(runtime, self.tree, found, runtime.undefined());
}

js::Result<js::Value> query_selector_all(const Element& self, js::Runtime& runtime, const std::string& text) {
    const auto selector = compiled_selector(runtime, text);
    QueryScratch scratch(runtime);
    if (!selector)
        return runtime.new_array();
    // The search has finished and its ids are collected before the helper makes the first script
    // object.
    return nodes_to_js_array(runtime, self.tree, selector->all(self.document(), self.node, scratch.keeper()));
}

// Names are compared as tokens, so that "md:flex" finds what carries it.
js::Result<js::Value> get_elements_by_class_name(const Element& self, js::Runtime& runtime, const std::string& names) {
    const ClassNames classes = TRY(split_class_names(runtime, names));
    // When the split leaves no names, the answer is an empty array and the tree is not searched.
    if (classes.pieces.empty())
        return runtime.new_array();
    return nodes_to_js_array(runtime, self.tree, elements_with_classes(self.document(), self.node, classes.pieces));
}

js::Result<js::Value> closest(const Element& self, js::Runtime& runtime, const std::string& text) {
    const auto selector = compiled_selector(runtime, text);
    QueryScratch scratch(runtime);
    // A selector that did not parse and a search without a match both end as `NO_NODE`, so a
    // script sees undefined for either.
    const NodeId found = selector ? selector->closest(self.document(), self.node, scratch.keeper()) : NO_NODE;
    return node_or(runtime, self.tree, found, runtime.undefined());
}

bool matches(const Element& self, js::Runtime& runtime, const std::string& text) {
    const auto selector = compiled_selector(runtime, text);
    QueryScratch scratch(runtime);
    // The selector is tested first, since it may be null. A script gets false both for text that
    // does not parse and for an element that does not match.
    return selector && selector->matches(self.document(), self.node, scratch.keeper());
}

} // namespace mavo::web::dom
