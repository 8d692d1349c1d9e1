#pragma once

#include "html/document.h"

#include <string_view>

// HTML parsing as in section 13.2 of the HTML Standard, with scripting on. It never fails, and its time and memory are
// linear in the input. The input is UTF-8 and need not outlive the call.
namespace mavo::html {

/// The most nodes that a parse of a whole document makes, counted with the attributes of its elements and the names it
/// interns beyond the known ones, give or take those of its last token: an attribute or a name costs about as much as
/// a node, and is as cheap to write. Markup of a few bytes a node would otherwise make
/// its tree take some forty times its size; the saved pages of real sites take 33 bytes a node or more, which puts a
/// page of `MARKUP_CAP` at a million nodes.
inline constexpr NodeId NODE_CAP = NodeId{4} << 20;

/// The result always has an `html` element. A leading byte order mark is dropped, and a script element that the input
/// ends inside is marked as already started. Once the document holds `NODE_CAP` of them, the parse ends early, as if
/// the input ended there, at the first token that would make a node that the end of the input would not make in its
/// place: end tags that close what is open, the rest of a text, doctypes past the first, and the `html`, `head` and
/// `body` that the end of the input would make are still read, and a script that the cap cuts short is left out. `cut`,
/// when given, tells whether a token was left unread. A `keeper`, when given, is asked for all that the parse takes,
/// and stays the document's keeper.
Document parse_document(std::string_view markup, bool* cut = nullptr, Keeper* keeper = nullptr);
/// The one block that the parse of `markup` as a whole document makes first, for its nodes: its largest.
size_t node_block_bytes(std::string_view markup);

/// Parses markup as the contents of `context`, which is left as it is, and returns a new fragment of `document` with
/// the nodes as its children. A context that is not an element counts as `body`.
NodeId parse_fragment(Document& document, std::string_view markup, NodeId context);

/// The same, with an HTML element of that name as the context.
NodeId parse_fragment(Document& document, std::string_view markup, Name context);

} // namespace mavo::html
