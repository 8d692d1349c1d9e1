#pragma once

#include "html/document.h"

#include <span>
#include <string_view>

namespace mavo::html {

/// The parser's way into a document: it adds nodes and links them without the checks and index upkeep of the public
/// members, which a tree under construction does not need. The caller keeps the tree well formed: a node is appended
/// at most once, and only to a node that can have children.
class NodeFactory {
public:
    /// Drops the document's indexes, which the new nodes would make stale.
    explicit NodeFactory(Document& document);

    Document& document() { return document_; }

    /// Makes room for `count` nodes in all, so that the arena does not move while a parse fills it.
    void reserve_nodes(size_t count);
    /// Gives back the room for nodes that went unused, when it is more than the nodes take.
    void release_unused_nodes();

    /// A detached element with a copy of the attributes and their values. An HTML template gets its contents too.
    NodeId element(Name name, Namespace space, std::span<const Attribute> attributes);
    NodeId text(std::string_view text);
    NodeId comment(std::string_view text);
    NodeId fragment();
    NodeId doctype(std::string_view name);
    void set_doctype_info(std::string_view public_id, std::string_view system_id, bool quirks);
    void mark_already_started(NodeId script) { document_.nodes_[script].already_started = true; }

    /// Appends to the data of a text node, growing it in place so that a run of appends is linear.
    void append_text(NodeId text, std::string_view more);
    /// Adds attributes that the element lacks, keeping those it has.
    void add_missing_attributes(NodeId element, std::span<const Attribute> attributes);

    void append(NodeId parent, NodeId child);
    /// Places a detached node before `reference`, a child of `parent`.
    void insert_before(NodeId parent, NodeId child, NodeId reference);
    void detach(NodeId node);

private:
    friend class Document;

    // The links alone, which leave the indexes to the caller.
    static void link(Document& document, NodeId parent, NodeId child, NodeId reference);
    static void unlink(Document& document, NodeId node);

    Document& document_;
};

} // namespace mavo::html
