#pragma once

#include "js/class.h"
#include "web/dom/tree.h"

namespace mavo::web::dom {

/// Any node of a tree as scripts see it: elements, and equally text, comments and the rest; `nodeType` tells them
/// apart. The members are listed in element.cpp, and their bodies are in the files named for their concern.
class Element {
public:
    static constexpr std::string_view CLASS_NAME = "Element";
    static void describe(js::Class<Element>& c);

    html::Document& document() const { return *tree; }

    Tree tree;
    html::NodeId node;
};

} // namespace mavo::web::dom
