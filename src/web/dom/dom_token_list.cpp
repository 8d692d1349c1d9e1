#include "web/dom/dom_token_list.h"

#include "web/dom/document.h"

#include <algorithm>

namespace mavo::web::dom {

std::vector<std::string> DomTokenList::read() const {
    std::vector<std::string> tokens;
    if (const auto value = tree->attribute(node, html::Name::Class)) {
        for (const std::string_view token : split_class_names(*value))
            tokens.emplace_back(token);
    }
    return tokens;
}

void DomTokenList::write(const std::vector<std::string>& tokens) const {
    if (tokens.empty()) {
        tree->remove_attribute(node, html::Name::Class);
        return;
    }
    std::string text;
    for (const std::string& token : tokens) {
        if (!text.empty())
            text += ' ';
        text += token;
    }
    tree->set_attribute(node, html::Name::Class, text);
}

// A token that is there already still normalises the attribute.
void DomTokenList::add_one(const std::string& token) const {
    if (token.empty())
        return;
    std::vector<std::string> tokens = read();
    if (std::ranges::find(tokens, token) == tokens.end())
        tokens.push_back(token);
    write(tokens);
}

// Nothing is written when the token is absent, so the attribute keeps its text.
void DomTokenList::remove_one(const std::string& token) const {
    std::vector<std::string> tokens = read();
    if (std::erase(tokens, token) > 0)
        write(tokens);
}

void DomTokenList::add(const std::string& token, const js::Rest<std::string>& more) const {
    add_one(token);
    for (const std::string& other : more)
        add_one(other);
}

void DomTokenList::remove(const std::string& token, const js::Rest<std::string>& more) const {
    remove_one(token);
    for (const std::string& other : more)
        remove_one(other);
}

bool DomTokenList::toggle(const std::string& token, const js::IfPassed<js::Value>& force) const {
    if (token.empty())
        return false;
    std::vector<std::string> tokens = read();
    const auto found = std::ranges::find(tokens, token);
    const bool present = found != tokens.end();
    const bool wanted = force && !force->is_undefined() ? force->to_boolean() : !present;
    if (wanted == present)
        return wanted;
    if (present)
        tokens.erase(found);
    else
        tokens.push_back(token);
    write(tokens);
    return wanted;
}

bool DomTokenList::contains(const std::string& token) const {
    const std::vector<std::string> tokens = read();
    return std::ranges::find(tokens, token) != tokens.end();
}

js::Result<js::Value> DomTokenList::iterate(js::Runtime& runtime) const {
    const js::Value tokens = TRY(runtime.make(read()));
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
