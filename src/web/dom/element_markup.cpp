#include "base/ascii.h"
#include "base/text.h"
#include "html/parser.h"
#include "html/serializer.h"
#include "web/dom/element_members.h"

#include <algorithm>

namespace mavo::web::dom {

using html::Name;
using html::NO_NODE;
using html::NodeId;
using html::NodeKind;

namespace {

bool is_local_name(const html::Document& document, NodeId node, std::string_view name) {
    return document.is_element(node) && equals_ignoring_ascii_case(document.local_name(node), name);
}

} // namespace

NodeId children_of(js::Runtime& runtime, const Element& node) {
    // The fragments that the document makes are template elements, whose contents stay empty.
    if (dom_state(runtime).is_holder(node.tree, node.node))
        return node.node;
    const NodeId content = node.document().template_content(node.node);
    return content != NO_NODE ? content : node.node;
}

// Rows stay rows in a table body. A holder takes what a template takes; `html`, and a node that is no element, take
// what `body` takes.
NodeId parse_markup_for(js::Runtime& runtime, const Element& self, std::string_view markup) {
    html::Document& document = self.document();
    if (dom_state(runtime).is_holder(self.tree, self.node))
        return html::parse_fragment(document, markup, Name::Template);
    if (!document.is_element(self.node) || document.is_html(self.node, Name::Html))
        return html::parse_fragment(document, markup, Name::Body);
    return html::parse_fragment(document, markup, self.node);
}

namespace {

std::string inner_html(const Element& self, js::Runtime& runtime, ChargingKeeper& keeper) {
    const html::Document& document = self.document();
    // The serializer writes a template's contents; a fragment that the document made keeps its children as its own.
    if (document.template_content(self.node) == NO_NODE || !dom_state(runtime).is_holder(self.tree, self.node))
        return html::inner_html(document, self.node, &keeper);
    // Each child's markup is charged as it is written, and given back once it is in the whole.
    std::string markup;
    for (const NodeId child : document.children(self.node)) {
        const std::string written = html::outer_html(document, child, &keeper);
        if (markup.capacity() - markup.size() < written.size()) {
            const size_t next = std::max(markup.capacity() * 2, markup.size() + written.size());
            keeper.reserve(next + 1);
            const size_t left = heap_bytes(markup);
            markup.reserve(next);
            keeper.release(left);
        }
        markup += written;
        keeper.release(written.size() + 1);
    }
    return markup;
}

} // namespace

// Markup and text are charged as they are built, since a page chooses how much of them there is.

js::Result<js::Value> inner_html(const Element& self, js::Runtime& runtime) {
    return charged_text(runtime, [&](ChargingKeeper& keeper) { return inner_html(self, runtime, keeper); });
}

js::Result<js::Value> outer_html(const Element& self, js::Runtime& runtime) {
    return charged_text(runtime,
                        [&](ChargingKeeper& keeper) { return html::outer_html(self.document(), self.node, &keeper); });
}

js::Result<> set_inner_html(const Element& self, js::Runtime& runtime, const js::Coerced<std::string>& markup) {
    html::Document& document = self.document();
    const NodeId fragment = parse_markup_for(runtime, self, markup.value);
    const NodeId target = children_of(runtime, self);
    document.detach_children(target);
    document.move_children(fragment, target);
    return {};
}

// Text and comments are their data; for the rest, comments add nothing. The text is charged before it is copied.
js::Result<js::Value> text_content(const Element& self, js::Runtime& runtime) {
    const html::Document& document = self.document();
    const NodeKind kind = document.kind(self.node);
    if (kind == NodeKind::Text || kind == NodeKind::Comment)
        return runtime.make(document.data(self.node));
    size_t size = 0;
    for (const NodeId at : document.descendants(self.node)) {
        if (document.is_text(at))
            size += document.data(at).size();
    }
    return charged_text(runtime, [&](ChargingKeeper& keeper) {
        keeper.reserve(size + 1);
        std::string text;
        text.reserve(size);
        document.append_text_content(self.node, text);
        return text;
    });
}

void set_text_content(const Element& self, const js::Coerced<std::string>& text) {
    html::Document& document = self.document();
    switch (document.kind(self.node)) {
    case NodeKind::Text:
    case NodeKind::Comment: document.set_data(self.node, text.value); break;
    case NodeKind::Element: {
        const NodeId node = document.create_text(text.value);
        document.detach_children(self.node);
        document.append_child(self.node, node);
        break;
    }
    default: break;
    }
}

/// A `meta` element's "content" attribute, or a new holder with a parsed copy of a template's contents: changes to it
/// never reach the template.
js::Result<js::Value> content(const Element& self, js::Runtime& runtime) {
    html::Document& document = self.document();
    if (is_local_name(document, self.node, "meta"))
        return runtime.make(document.attribute(self.node, Name::Content).value_or(""));
    if (!is_local_name(document, self.node, "template"))
        return runtime.undefined();

    js::MemoryCharge charge(runtime);
    ChargingKeeper keeper(runtime, charge);
    const std::string markup = inner_html(self, runtime, keeper);
    const NodeId holder = document.create_element("template-content-holder");
    dom_state(runtime).add_holder(self.tree, holder);
    document.move_children(html::parse_fragment(document, markup, Name::Template), holder);
    return node_to_js_element(runtime, self.tree, holder);
}

void set_content(const Element& self, const js::Coerced<std::string>& text) {
    if (is_local_name(self.document(), self.node, "meta"))
        self.document().set_attribute(self.node, Name::Content, text.value);
}

} // namespace mavo::web::dom
