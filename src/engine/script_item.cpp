/*
 * Walks the document for script elements and makes an item of each, holding either its address or
 * its text. The type attribute settles the kind first, and the kind decides what else is read.
 * Elements that will not run stay in the list as skipped items, so the runner can still count
 * them. Memory is charged before it is taken, first for the list and then for each text.
 */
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

// The whole value has to match, so "text/javascript; charset=utf-8" is skipped, while "
// Text/JavaScript " and a missing or blank type are classic.
Kind kind_of_type(std::string_view attribute) {
    const std::string type = ascii_lowercase(trim_ascii_whitespace(attribute));
    if (type == "importmap")
        return Kind::ImportMap;
    if (type == "module")
        return Kind::Module;
    return type.empty() || std::ranges::count(JAVASCRIPT_TYPES, type) > 0 ? Kind::Classic : Kind::Skipped;
}

} // namespace

js::Result<std::vector<ScriptItem>> collect_script_items(const html::Document& document, js::MemoryCharge& charge) {
    // Serves both the count and the loop below, which must agree for the reserved block to be
    // enough.
    const auto collected = [&](html::NodeId element) {
        return document.name(element) == html::Name::Script && !document.already_started(element);
    };
    // The list is made at its size, as one block.
    const auto elements = document.descendant_elements(html::DOCUMENT_NODE);
    const auto count = static_cast<size_t>(std::ranges::count_if(elements, collected));
    TRY(charge.grow_block(count * sizeof(ScriptItem)));
    std::vector<ScriptItem> items;
    items.reserve(count);
    bool has_import_map = false;
    for (const html::NodeId element : elements) {
        if (!collected(element))
            continue;
        ScriptItem& item = items.emplace_back();
        item.kind = kind_of_type(document.attribute(element, html::Name::Type).value_or(""));
        // The exchange runs only for an import map, and gives false for the first one and true for
        // each later one.
        if (item.kind == Kind::ImportMap && std::exchange(has_import_map, true))
            item.kind = Kind::Skipped;
        if (item.kind == Kind::Skipped)
            continue;

        const std::string_view src = document.attribute(element, html::Name::Src).value_or("");
        // An import map is read from its text even when it has a src. A blank src counts as none,
        // so such an element runs its own text.
        if (item.kind == Kind::ImportMap || trim(src).empty()) {
            // The text is measured first, so that it is charged before the copy is made.
            size_t text_bytes = 0;
            for (const html::NodeId at : document.descendants(element))
                text_bytes += document.is_text(at) ? document.data(at).size() : 0;
            TRY(charge.grow(text_bytes));
            item.text = document.text_content(element);
        } else
            item.src = src;
    }
    return items;
}

} // namespace mavo::engine
