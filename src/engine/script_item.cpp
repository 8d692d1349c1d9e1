#include "engine/script_item.h"

#include "base/ascii.h"
#include "base/text.h"

#include <algorithm>

namespace mavo::engine {

namespace {

using Kind = ScriptItem::Kind;

constexpr std::string_view JAVASCRIPT_TYPES[] = {
    "text/javascript",          "text/ecmascript",          "text/jscript",           "text/livescript",
    "text/x-javascript",        "text/x-ecmascript",        "application/javascript", "application/ecmascript",
    "application/x-javascript", "application/x-ecmascript", "text/javascript1.0",     "text/javascript1.1",
    "text/javascript1.2",       "text/javascript1.3",       "text/javascript1.4",     "text/javascript1.5",
};

Kind kind_of_type(std::string_view attribute) {
    const std::string type = ascii_lowercase(trim_ascii_whitespace(attribute));
    if (type == "importmap")
        return Kind::ImportMap;
    if (type == "module")
        return Kind::Module;
    return type.empty() || std::ranges::count(JAVASCRIPT_TYPES, type) > 0 ? Kind::Classic : Kind::Skipped;
}

} // namespace

std::vector<ScriptItem> collect_script_items(const html::Document& document) {
    std::vector<ScriptItem> items;
    bool has_import_map = false;
    for (const html::NodeId element : document.descendant_elements(html::DOCUMENT_NODE)) {
        if (document.name(element) != html::Name::Script || document.already_started(element))
            continue;
        ScriptItem& item = items.emplace_back();
        item.kind = kind_of_type(document.attribute(element, html::Name::Type).value_or(""));
        if (item.kind == Kind::ImportMap && std::exchange(has_import_map, true))
            item.kind = Kind::Skipped;
        if (item.kind == Kind::Skipped)
            continue;

        const std::string_view src = document.attribute(element, html::Name::Src).value_or("");
        if (item.kind == Kind::ImportMap || trim(src).empty())
            item.text = document.text_content(element);
        else
            item.src = src;
    }
    return items;
}

} // namespace mavo::engine
