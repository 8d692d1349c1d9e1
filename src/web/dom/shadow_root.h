#pragma once

#include "js/class.h"
#include "web/dom/tree.h"

namespace mavo::web::dom {

/// One attached shadow root. Its tree is a detached fragment in the host's own arena, so that its nodes never share
/// an id, a listener entry or a value with those of the page.
class ShadowRoot {
public:
    static constexpr std::string_view CLASS_NAME = "ShadowRoot";
    static void describe(js::Class<ShadowRoot>& c);

    std::string mode;
    Tree tree;
    /// The fragment that holds the shadow tree.
    html::NodeId root;
    html::NodeId host;
};

} // namespace mavo::web::dom
