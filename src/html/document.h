#pragma once

#include "html/node.h"
#include "html/node_range.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mavo::html {

/// What the owner of a document lends it while pages change it: a limit on the memory that it holds, and a say in how
/// long it walks. A document without one grows and walks freely.
///
/// The document asks for every byte before it allocates it, so that once a keeper is set, what `memory_usage` adds to
/// the figure it had then is exactly what `reserve` has granted, where the keeper counts what a moved buffer left
/// (`counts_freed`); a keeper that measures is asked for each new buffer whole. Either call may throw to refuse: the
/// document is then sound, and a member that only reads or that grows one thing has changed nothing. A member that
/// changes many nodes (moving the children of a fragment, say) may have done part of its work.
class Keeper {
public:
    /// Before the document takes `bytes` more.
    virtual void reserve(size_t bytes) = 0;
    /// Every `POLL_INTERVAL` steps of any walk, the document's own upkeep included.
    virtual void poll() = 0;
    /// Whether work that moves a buffer may count what the buffer it left held toward what it asks for next. A keeper
    /// that measures what is held asks for each buffer whole instead: the one it leaves is held until the next is
    /// allocated, and what it held counts in the measure once freed.
    virtual bool counts_freed() const { return true; }

    static constexpr uint32_t POLL_INTERVAL = 4096;

protected:
    ~Keeper() = default;
};

/// An arena of nodes: the tree under `DOCUMENT_NODE`, and any number of detached trees (removed nodes, fragments,
/// template contents, shadow trees). No node is freed before the document, so an id stays good for its whole life.
///
/// A link that leads nowhere is `NO_NODE`, which no member accepts unless it says so. A view of a node's data or of an
/// attribute's value lasts until that text is set again, and a span of attributes until that element's change.
/// Nothing here recurses, validates a name or folds its case. One thread at a time may use a document.
class Document {
public:
    /// Holds the document node and nothing else.
    Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    /// Every id below this is a node.
    NodeId size() const { return static_cast<NodeId>(nodes_.size()); }
    /// What `count` nodes take, in the one block that holds them all.
    static size_t bytes_of_nodes(size_t count);
    /// The bytes held, in constant time, counted from what each part has allocated.
    size_t memory_usage() const;

    /// Asks `keeper` from now on, until another is set; null for none. It must outlive the document or be replaced.
    void set_keeper(Keeper* keeper);

    NodeKind kind(NodeId node) const { return nodes_[node].kind; }
    bool is_element(NodeId node) const { return kind(node) == NodeKind::Element; }
    bool is_text(NodeId node) const { return kind(node) == NodeKind::Text; }
    /// An element's local name, whatever its namespace; `Name::None` for other nodes.
    Name name(NodeId node) const { return nodes_[node].name; }
    /// The same, spelled out.
    std::string_view local_name(NodeId node) const { return spelling(name(node)); }
    Namespace namespace_of(NodeId node) const { return nodes_[node].space; }
    /// Whether this is the HTML element of that name, and not an SVG or MathML namesake.
    bool is_html(NodeId node, Name tag) const { return name(node) == tag && namespace_of(node) == Namespace::Html; }

    Name intern(std::string_view text);
    /// None when the name is neither known nor used in this document.
    std::optional<Name> find_name(std::string_view text) const;
    /// How many names beyond the known ones the document has interned.
    size_t name_count() const { return name_count_; }
    std::string_view spelling(Name name) const;

    NodeId parent(NodeId node) const { return nodes_[node].parent; }
    NodeId first_child(NodeId node) const { return nodes_[node].first_child; }
    NodeId last_child(NodeId node) const { return nodes_[node].last_child; }
    NodeId previous_sibling(NodeId node) const { return nodes_[node].previous_sibling; }
    NodeId next_sibling(NodeId node) const { return nodes_[node].next_sibling; }

    NodeId parent_element(NodeId node) const;
    NodeId first_element_child(NodeId node) const;
    NodeId last_element_child(NodeId node) const;
    NodeId previous_element_sibling(NodeId node) const;
    NodeId next_element_sibling(NodeId node) const;

    /// The node after this one in document order, without leaving the subtree of `root`.
    NodeId next_in_order(NodeId node, NodeId root) const;
    /// The same, passing over the node's descendants.
    NodeId next_after_subtree(NodeId node, NodeId root) const;

    // None of these ranges includes the node itself. See html/walk.h for a walk that enters, leaves and skips.
    auto children(NodeId node) const {
        return NodeRange(first_child(node), [this](NodeId at) { return step(next_sibling(at)); });
    }
    auto child_elements(NodeId node) const {
        return NodeRange(first_element_child(node), [this](NodeId at) { return step(next_element_sibling(at)); });
    }
    auto descendants(NodeId node) const {
        return NodeRange(first_child(node), [this, node](NodeId at) { return next_in_order(at, node); });
    }
    auto descendant_elements(NodeId node) const {
        return NodeRange(next_element(node, node), [this, node](NodeId at) { return next_element(at, node); });
    }
    /// Nearest first, up to and including the root.
    auto ancestors(NodeId node) const {
        return NodeRange(parent(node), [this](NodeId at) { return step(parent(at)); });
    }

    /// Counts one step of a walk, and gives its node back. Every loop over nodes takes its steps through this, so that
    /// the keeper hears of long walks.
    NodeId step(NodeId node) const {
        if (--steps_to_poll_ == 0)
            poll();
        return node;
    }

    /// The topmost ancestor, or the node itself.
    NodeId root_of(NodeId node) const;
    /// Whether `node` is `ancestor` or lies below it.
    bool contains(NodeId ancestor, NodeId node) const;
    /// Whether the node's root is the document node. Constant time after the first call.
    bool is_connected(NodeId node) const;

    NodeId document_element() const { return first_element_child(DOCUMENT_NODE); }
    /// The first element below `root` with that local name, in any namespace.
    NodeId find_first(Name tag, NodeId root = DOCUMENT_NODE) const;
    /// The first connected element in document order with that id, from an index that the first call builds. No
    /// element has the empty id.
    NodeId find_by_id(std::string_view id) const;

    /// The fragment that holds an HTML `template` element's contents, which are not its children: no range, walk or
    /// selector enters it. `NO_NODE` for any other node.
    ///
    /// A template so has two lists of children, its own and those of its contents, and they never mix: every member
    /// that inserts names the parent whose list it changes, and a reference node must be a child of that very parent.
    /// Markup is read from and written to the contents; nodes go where they are put.
    NodeId template_content(NodeId node) const { return is_html(node, Name::Template) ? node + 1 : NO_NODE; }
    /// The template whose contents `node` holds, or `NO_NODE`.
    NodeId template_of(NodeId node) const {
        return node != DOCUMENT_NODE && is_html(node - 1, Name::Template) ? node - 1 : NO_NODE;
    }

    /// The text of a text or comment node, or the name of a doctype; otherwise empty.
    std::string_view data(NodeId node) const {
        const Node& record = nodes_[node];
        return record.kind == NodeKind::Element ? std::string_view() : std::string_view(record.text, record.size);
    }
    /// The data of the text nodes of a subtree, the node itself included, in document order.
    std::string text_content(NodeId node) const;
    void append_text_content(NodeId node, std::string& out) const;

    /// In source order, later additions last. Only elements have any.
    std::span<const Attribute> attributes(NodeId node) const {
        const Node& record = nodes_[node];
        return record.kind == NodeKind::Element ? std::span(record.attributes, record.size) : std::span<Attribute>();
    }
    /// The value of the first attribute with that local name, in any namespace.
    std::optional<std::string_view> attribute(NodeId node, Name name) const {
        for (const Attribute& candidate : attributes(node)) {
            if (candidate.name == name)
                return candidate.value;
        }
        return std::nullopt;
    }
    std::optional<std::string_view> attribute(NodeId node, std::string_view name) const;
    bool has_attribute(NodeId node, Name name) const { return attribute(node, name).has_value(); }
    bool has_attribute(NodeId node, std::string_view name) const { return attribute(node, name).has_value(); }
    /// Whether `token` is one of the words of the `class` attribute.
    bool has_class(NodeId node, std::string_view token) const;

    // New nodes have no parent. Text is copied.
    NodeId create_element(Name name, Namespace space = Namespace::Html);
    NodeId create_element(std::string_view name, Namespace space = Namespace::Html);
    NodeId create_text(std::string_view text);
    NodeId create_comment(std::string_view text);
    /// A root for a tree of its own.
    NodeId create_fragment();
    /// A fragment that is the shadow root of `host`: its tree counts as lying within the host when `can_insert` looks
    /// for cycles, though no walk from the host enters it.
    NodeId create_shadow_root(NodeId host);
    /// The host of a shadow root, or `NO_NODE`.
    NodeId host_of(NodeId root) const;
    /// Whether the parser marked this script element as already started, because the input ended before its end tag:
    /// such a script is never run.
    bool already_started(NodeId script) const { return nodes_[script].already_started; }
    /// A detached copy with the same kind, name, namespace, data and attributes. A deep one also copies descendants
    /// and template contents. The copy of the document node is a fragment.
    NodeId clone(NodeId node, bool deep);

    /// Whether `node` may become a child of `parent`: false when `parent` is a text, comment or doctype node, is
    /// `node` itself or lies within it (template contents and shadow trees count, the latter within their host), and
    /// when `node` is a document or fragment node, which are roots.
    bool can_insert(NodeId parent, NodeId node) const;
    /// Moves `node` from wherever it is to just before `reference`, a child of `parent`, or to the end for `NO_NODE`.
    /// Text nodes are not merged, and a fragment is not unpacked: see `move_children`. Refuses, changing nothing and
    /// answering false, unless `can_insert` holds and `reference` is `NO_NODE` or a child of `parent`; a node inserted
    /// before itself stays where it is.
    bool insert_before(NodeId parent, NodeId node, NodeId reference);
    bool append_child(NodeId parent, NodeId node) { return insert_before(parent, node, NO_NODE); }
    /// Inserts every child of `source` in that way, in order. Refuses as `insert_before` does, taking `source` for
    /// the node, and also when `reference` is one of the children that move.
    bool move_children(NodeId source, NodeId parent, NodeId reference = NO_NODE);
    /// Takes a node from its parent, if it has one. It keeps its subtree.
    void detach(NodeId node);
    void detach_children(NodeId node);

    /// Does nothing unless the node is a text or comment node.
    void set_data(NodeId node, std::string_view text);
    /// Changes the attribute that `attribute` finds, or adds one without a namespace. Does nothing to other nodes
    /// than elements.
    void set_attribute(NodeId node, Name name, std::string_view value);
    void set_attribute(NodeId node, std::string_view name, std::string_view value);
    /// Removes every attribute with that local name, and tells whether there was one.
    bool remove_attribute(NodeId node, Name name);
    bool remove_attribute(NodeId node, std::string_view name);

    /// What the parser made of the doctype.
    struct DoctypeInfo {
        std::string_view public_id;
        std::string_view system_id;
        bool quirks_mode = false;
    };
    const DoctypeInfo& doctype_info() const { return doctype_info_; }

private:
    friend class NodeFactory;
    struct Storage;

    struct Node {
        NodeId parent = NO_NODE;
        NodeId first_child = NO_NODE;
        NodeId last_child = NO_NODE;
        NodeId previous_sibling = NO_NODE;
        NodeId next_sibling = NO_NODE;
        Name name = Name::None;
        NodeKind kind = NodeKind::Document;
        Namespace space = Namespace::None;
        /// The text or the attributes can grow in place to 2^room items; 0 means that they cannot.
        uint8_t room = 0;
        /// Whether the node is the host of a shadow root.
        bool hosts_shadow : 1 = false;
        bool already_started : 1 = false;
        uint32_t size = 0;
        union {
            const char* text = nullptr;
            Attribute* attributes;
        };
    };

    NodeId next_element(NodeId node, NodeId root) const;
    /// The parent; for the root of template contents, the template, and for a shadow root, its host.
    NodeId container_of(NodeId node) const;
    /// Whether `node` is `ancestor` or lies below it, through template contents and shadow roots too.
    bool lies_within(NodeId node, NodeId ancestor) const;
    bool can_hold_children(NodeId node) const;
    /// `insert_before` once it has checked.
    void move(NodeId parent, NodeId node, NodeId reference);
    void poll() const;
    /// Makes room for `count` more nodes, so that adding them allocates nothing.
    void reserve_nodes(size_t count);
    NodeId add_node(NodeKind kind, std::string_view stored_text = {});
    NodeId add_element(Name name, Namespace space, std::span<const Attribute> stored_attributes);
    NodeId clone_alone(NodeId node);
    void add_attribute(NodeId element, const Attribute& stored);

    std::vector<Node> nodes_;
    std::unique_ptr<Storage> storage_;
    DoctypeInfo doctype_info_;
    mutable uint32_t steps_to_poll_ = Keeper::POLL_INTERVAL;
    size_t name_count_ = 0;
};

inline NodeId Document::next_in_order(NodeId node, NodeId root) const {
    const NodeId child = first_child(node);
    return child != NO_NODE ? step(child) : next_after_subtree(node, root);
}

inline NodeId Document::next_after_subtree(NodeId node, NodeId root) const {
    for (; node != root && node != NO_NODE; node = step(parent(node))) {
        if (const NodeId sibling = next_sibling(node); sibling != NO_NODE)
            return sibling;
    }
    return NO_NODE;
}

inline NodeId Document::next_element(NodeId node, NodeId root) const {
    do
        node = next_in_order(node, root);
    while (node != NO_NODE && !is_element(node));
    return node;
}

} // namespace mavo::html
