#pragma once

#include "js/class.h"
#include "web/dom/tree.h"

namespace mavo::web::dom {

/// The "class" attribute of one element, seen as a list of tokens. It holds none itself: each call reads the
/// attribute, and a change writes it back with single spaces between the tokens, or removes it when none are left.
class DomTokenList {
public:
    static constexpr std::string_view CLASS_NAME = "DomTokenList";
    static void describe(js::Class<DomTokenList>& c);

    void add(const std::string& token, const js::Rest<std::string>& more) const;
    void remove(const std::string& token, const js::Rest<std::string>& more) const;
    /// `force` goes by ToBoolean; undefined counts as not given.
    bool toggle(const std::string& token, const js::IfPassed<js::Value>& force) const;
    bool contains(const std::string& token) const;
    /// What `for...of` and spreading see: the tokens as they are when the iteration starts.
    js::Result<js::Value> iterate(js::Runtime& runtime) const;

    Tree tree;
    html::NodeId node;

private:
    std::vector<std::string> read() const;
    void write(const std::vector<std::string>& tokens) const;
    void add_one(const std::string& token) const;
    void remove_one(const std::string& token) const;
};

} // namespace mavo::web::dom
