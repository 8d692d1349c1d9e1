#pragma once

#include "html/document.h"

#include <cstdint>
#include <string>

// Markup for a tree, as in section 13.3 of the HTML Standard, with scripting on. "<" and ">" are escaped in attribute
// values too. A template is written with its contents in place of its children.
namespace mavo::html {

/// The most markup that a page is analysed from. Real pages take a few megabytes at most; past it, what a verb builds
/// from a page is cut, and says so.
inline constexpr size_t MARKUP_CAP = size_t{32} << 20;

// With a keeper, the markup is measured first (a second walk) and its room asked of the keeper before it is written;
// a refusal ends the call by the keeper's own exception. The document's keeper is polled as for any walk.

/// How the keeper of the markup is asked for its room: for all of it, measured first, or for each buffer that it moves
/// to as it grows, which takes no second walk and asks for up to twice the markup.
enum class Asking : uint8_t { Measured, AsItGrows };

/// The node and all below it, up to `limit` bytes: the writing stops there, wherever that falls. The document node and
/// fragments have no markup of their own.
std::string outer_html(const Document& document, NodeId node = DOCUMENT_NODE, Keeper* output = nullptr,
                       size_t limit = std::string::npos, Asking asking = Asking::Measured);

/// What stands between the node's tags.
std::string inner_html(const Document& document, NodeId node, Keeper* output = nullptr);

} // namespace mavo::html
