#pragma once

#include "base/result.h"
#include "html/document.h"

#include <memory>
#include <string_view>
#include <vector>

namespace mavo::html {

struct SelectorProgram;

/// A compiled CSS selector list. It belongs to no document; copies are cheap, and threads may share one.
///
/// It has type, id, class and attribute selectors, every combinator, `:not`, `:is`, `:where`, `:has`, `:scope`,
/// `:root`, `:empty` and the `:nth-*`, `:first-*`, `:last-*` and `:only-*` families. A query takes time in proportion
/// to the size of the selector times that of the tree, at worst.
class Selector {
public:
    /// The message of a failure describes the fault alone, such as "Unexpected EOL". With a keeper, the compile asks
    /// it for room before what it builds grows (more than it keeps: its tokens go when it ends) and polls it as a
    /// walk does; its refusal ends the compile, by the keeper's own exception.
    static Result<Selector> parse(std::string_view text, Keeper* keeper = nullptr);
    /// For a selector written in our own code, which must be valid.
    static Selector literal(std::string_view text) { return parse(text).value(); }

    /// The bytes the compiled program holds, which copies share.
    size_t memory_usage() const;

    // A query asks `scratch`, if any, for room before what it finds out grows (in proportion to the compounds it
    // asks about times the nodes it looks at, at worst) and before the list of matches grows; a refusal ends it by
    // the keeper's own exception. Its walks poll the document's keeper.

    /// False for nodes other than elements.
    bool matches(const Document& document, NodeId node, Keeper* scratch = nullptr) const;
    /// The node itself or its nearest ancestor that matches, or `NO_NODE`.
    NodeId closest(const Document& document, NodeId node, Keeper* scratch = nullptr) const;

    /// The first match below `root` in document order, or `NO_NODE`. `root` is `:scope`, and may be detached.
    NodeId first(const Document& document, NodeId root = DOCUMENT_NODE, Keeper* scratch = nullptr) const;
    /// Every match below `root`, in document order.
    std::vector<NodeId> all(const Document& document, NodeId root = DOCUMENT_NODE, Keeper* scratch = nullptr) const;

private:
    explicit Selector(std::shared_ptr<const SelectorProgram> program) : program_(std::move(program)) {}

    std::shared_ptr<const SelectorProgram> program_;
};

} // namespace mavo::html
