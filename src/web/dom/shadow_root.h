#pragma once

#include "js/class.h"
#include "web/dom/tree.h"

namespace mavo::web::dom {

class Element;

/// One attached shadow root. Its tree is a detached fragment in the host's own arena, so that its nodes never share
/// an id, a listener entry or a value with those of the page. Nothing in it is ever replaced.
class ShadowRoot {
public:
    static constexpr std::string_view CLASS_NAME = "ShadowRoot";
    static void describe(js::Class<ShadowRoot>& c);

    html::Document& document() const { return *tree; }
    /// Whether the node belongs to this shadow tree, the root excluded: it lies there, or lay there before it was
    /// taken out, or was cloned from such a node.
    bool holds(js::Runtime& runtime, const Element& node) const;

    std::string mode;
    Tree tree;
    /// The fragment that holds the shadow tree.
    html::NodeId root;
    html::NodeId host;
};

/// What names a shadow tree in `__shadowHosts`: "0x" and hexadecimal digits.
std::string shadow_tree_key(html::NodeId root);

} // namespace mavo::web::dom
