#pragma once

#include "html/document.h"

namespace mavo::html {

/// Visits a subtree in document order, its root included. Every node is entered and, after its descendants, left.
///
///     for (Walk walk(document, body); walk.next();) {
///         if (walk.entering() && document.name(walk.node()) == Name::Script)
///             walk.skip_children();
///     }
class Walk {
public:
    Walk(const Document& document, NodeId root) : document_(document), root_(root) {}

    /// Moves on; false once the root has been left.
    bool next() {
        if (node_ == NO_NODE) {
            node_ = root_;
        } else if (entering_) {
            const NodeId child = skipping_ ? NO_NODE : document_.first_child(node_);
            entering_ = child != NO_NODE;
            node_ = entering_ ? child : node_;
        } else if (node_ == root_) {
            return false;
        } else {
            const NodeId sibling = document_.next_sibling(node_);
            entering_ = sibling != NO_NODE;
            node_ = entering_ ? sibling : document_.parent(node_);
        }
        skipping_ = false;
        document_.step(node_);
        return true;
    }

    NodeId node() const { return node_; }
    bool entering() const { return entering_; }
    bool leaving() const { return !entering_; }

    /// Makes the next step leave the node that was just entered.
    void skip_children() { skipping_ = true; }
    /// Passes over the rest of the node that was just entered, so that not even its leaving is seen.
    void skip_subtree() { entering_ = false; }

private:
    const Document& document_;
    NodeId root_;
    NodeId node_ = NO_NODE;
    bool entering_ = true;
    bool skipping_ = false;
};

} // namespace mavo::html
