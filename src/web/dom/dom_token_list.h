#pragma once

#include "js/class.h"
#include "web/dom/tree.h"

namespace mavo::web::dom {

/// The "class" attribute of one element, seen as a list of tokens. It holds none itself: each call reads the
/// attribute where it lies, and a change writes it back with single spaces between the tokens, or removes it when none
/// are left. A change builds its new value once, charged to the script memory limit before it is made, and every pass
/// over the attribute counts its tokens as steps of the tree's walks, so that a long one polls the interrupt.
class DomTokenList {
public:
    static constexpr std::string_view CLASS_NAME = "DomTokenList";
    static void describe(js::Class<DomTokenList>& c);

    js::Result<> add(js::Runtime& runtime, const std::string& token, const js::Rest<std::string>& more) const;
    js::Result<> remove(js::Runtime& runtime, const std::string& token, const js::Rest<std::string>& more) const;
    /// `force` goes by ToBoolean; undefined counts as not given.
    js::Result<bool> toggle(js::Runtime& runtime, const std::string& token, const js::IfPassed<js::Value>& force) const;
    bool contains(const std::string& token) const;
    /// What `for...of` and spreading see: the tokens as they are when the iteration starts.
    js::Result<js::Value> iterate(js::Runtime& runtime) const;

    Tree tree;
    html::NodeId node;

private:
    std::string_view value() const;
    void write(std::string_view text) const;
};

} // namespace mavo::web::dom
