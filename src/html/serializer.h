#pragma once

#include "html/document.h"

#include <string>

// Markup for a tree, as in section 13.3 of the HTML Standard, with scripting on. "<" and ">" are escaped in attribute
// values too. A template is written with its contents in place of its children.
namespace mavo::html {

// With a keeper, the markup is measured first (a second walk) and its room asked of the keeper before it is written;
// a refusal ends the call by the keeper's own exception. The document's keeper is polled as for any walk.

/// The node and all below it. The document node and fragments have no markup of their own.
std::string outer_html(const Document& document, NodeId node = DOCUMENT_NODE, Keeper* output = nullptr);

/// What stands between the node's tags.
std::string inner_html(const Document& document, NodeId node, Keeper* output = nullptr);

} // namespace mavo::html
