#pragma once

#include "html/node.h"

#include <cstddef>
#include <iterator>
#include <vector>

namespace mavo::html {

/// The nodes reached from a first one by repeating a step, for `for` loops and the `std::ranges` algorithms. Each step
/// reads the tree as it is then, so a loop that moves nodes runs over `to_vector()`.
template <class Step>
class NodeRange {
public:
    class Iterator {
    public:
        using value_type = NodeId;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        Iterator(NodeId node, const Step* step) : node_(node), step_(step) {}

        NodeId operator*() const { return node_; }
        Iterator& operator++() {
            node_ = (*step_)(node_);
            return *this;
        }
        Iterator operator++(int) {
            const Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return node_ == other.node_; }

    private:
        NodeId node_ = NO_NODE;
        const Step* step_ = nullptr;
    };

    NodeRange(NodeId first, Step step) : first_(first), step_(step) {}

    Iterator begin() const { return {first_, &step_}; }
    Iterator end() const { return {}; }
    bool empty() const { return first_ == NO_NODE; }

    std::vector<NodeId> to_vector() const {
        std::vector<NodeId> nodes;
        for (const NodeId node : *this)
            nodes.push_back(node);
        return nodes;
    }

private:
    NodeId first_;
    Step step_;
};

} // namespace mavo::html
