#include "web/dom/dom_token_list.h"

#include "base/ascii.h"

#include <algorithm>
#include <optional>

namespace mavo::web::dom {

namespace {

/// Calls `visit` with each token of `list`, read in place, until it returns true; says whether it did. Each token is
/// a step of the document's walks.
template <class Visit>
bool any_token(const html::Document& document, html::NodeId node, std::string_view list, Visit visit) {
    return any_ascii_token(list, [&](std::string_view token) {
        document.step(node);
        return visit(token);
    });
}

bool has_token(const html::Document& document, html::NodeId node, std::string_view list, std::string_view token) {
    return any_token(document, node, list, [&](std::string_view each) { return each == token; });
}

/// A new value of the attribute, which never grows past the room charged for it when it starts.
class NewValue {
public:
    static js::Result<NewValue> of(js::Runtime& runtime, size_t room) {
        NewValue value(TRY(js::MemoryCharge::of(runtime, room + 1)));
        value.text.reserve(room);
        return value;
    }

    void append(std::string_view token) {
        if (!text.empty())
            text += ' ';
        text += token;
    }

    std::string text;

private:
    explicit NewValue(js::MemoryCharge charge) : charge_(std::move(charge)) {}

    js::MemoryCharge charge_;
};

} // namespace

std::string_view DomTokenList::value() const {
    return tree->attribute(node, html::Name::Class).value_or(std::string_view());
}

void DomTokenList::write(std::string_view text) const {
    if (text.empty())
        tree->remove_attribute(node, html::Name::Class);
    else
        tree->set_attribute(node, html::Name::Class, text);
}

// As if each token were added in turn: one that is there already, or was added before it, is not added again, but
// any token that is not empty normalises the attribute.
js::Result<> DomTokenList::add(js::Runtime& runtime, const std::string& token,
                               const js::Rest<std::string>& more) const {
    const html::Document& document = *tree;
    size_t room = value().size();
    bool any = !token.empty();
    for (const std::string& other : more) {
        document.step(node);
        room += other.size() + 1;
        any = any || !other.empty();
    }
    if (!any)
        return {};
    NewValue written = TRY(NewValue::of(runtime, room + token.size() + 1));
    any_token(document, node, value(), [&](std::string_view each) {
        written.append(each);
        return false;
    });
    const auto add_one = [&](const std::string& wanted) {
        if (!wanted.empty() && !has_token(document, node, written.text, wanted))
            written.append(wanted);
    };
    add_one(token);
    for (const std::string& other : more)
        add_one(other);
    write(written.text);
    return {};
}

// Nothing is written when no token is there, so the attribute keeps its text.
js::Result<> DomTokenList::remove(js::Runtime& runtime, const std::string& token,
                                  const js::Rest<std::string>& more) const {
    const html::Document& document = *tree;
    const auto listed = [&](std::string_view each) {
        if (each == token)
            return true;
        return std::ranges::any_of(more, [&](const std::string& other) {
            document.step(node);
            return each == other;
        });
    };
    if (!any_token(document, node, value(), listed))
        return {};
    NewValue written = TRY(NewValue::of(runtime, value().size()));
    any_token(document, node, value(), [&](std::string_view each) {
        if (!listed(each))
            written.append(each);
        return false;
    });
    write(written.text);
    return {};
}

// Only the first of several equal tokens goes.
js::Result<bool> DomTokenList::toggle(js::Runtime& runtime, const std::string& token,
                                      const js::IfPassed<js::Value>& force) const {
    if (token.empty())
        return false;
    const html::Document& document = *tree;
    const bool present = document.has_class(node, token);
    const bool wanted = force && !force->is_undefined() ? force->to_boolean() : !present;
    if (wanted == present)
        return wanted;
    NewValue written = TRY(NewValue::of(runtime, value().size() + token.size() + 1));
    bool removed = false;
    any_token(document, node, value(), [&](std::string_view each) {
        if (present && !removed && each == token)
            removed = true;
        else
            written.append(each);
        return false;
    });
    if (!present)
        written.append(token);
    write(written.text);
    return wanted;
}

bool DomTokenList::contains(const std::string& token) const {
    return tree->has_class(node, token);
}

js::Result<js::Value> DomTokenList::iterate(js::Runtime& runtime) const {
    const js::Value tokens = TRY(runtime.new_array());
    // The attribute cannot change while its tokens are copied into the array: no script runs meanwhile.
    std::optional<js::Thrown> failed;
    any_token(*tree, node, value(), [&](std::string_view each) {
        auto pushed = tokens.push(each);
        if (!pushed)
            failed = pushed.error();
        return !pushed;
    });
    if (failed)
        return std::unexpected(*failed);
    return TRY(tokens.get(runtime.iterator_symbol())).call_on(tokens);
}

void DomTokenList::describe(js::Class<DomTokenList>& c) {
    c.method("add", &DomTokenList::add);
    c.method("remove", &DomTokenList::remove);
    c.method("toggle", &DomTokenList::toggle);
    c.method("contains", &DomTokenList::contains);
    c.iterator(&DomTokenList::iterate);
}

} // namespace mavo::web::dom
