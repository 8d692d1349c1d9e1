#pragma once

#include "html/document.h"

#include <string>

// Markup for a tree, as in section 13.3 of the HTML Standard, with scripting on. "<" and ">" are escaped in attribute
// values too. A template is written with its contents in place of its children.
namespace mavo::html {

/// The node and all below it. The document node and fragments have no markup of their own.
std::string outer_html(const Document& document, NodeId node = DOCUMENT_NODE);

/// What stands between the node's tags.
std::string inner_html(const Document& document, NodeId node);

} // namespace mavo::html
