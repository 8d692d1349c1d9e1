/*
 * Implements the `Document` object that scripts see, over one `html::Document` tree. Lookups work
 * on node ids and wrap them for scripts at the end; depending on the member, a miss comes out as
 * undefined, null or an empty array. Cookies and `implementation` are delegated to global hooks.
 * Listeners live in a side table of the runtime, not in the object. `describe` binds these
 * functions to their script names, and several collection getters are just selector queries.
 */
#include "web/dom/document.h"

#include "base/ascii.h"
#include "html/parser.h"
#include "web/dom/element.h"
#include "web/dom/event_path.h"
#include "web/dom/side_tables.h"
#include "web/events/dispatch.h"

namespace mavo::web::dom {

using html::Name;
using html::NO_NODE;
using html::NodeId;

namespace {

// The walk starts at the document node, so nodes that were created but never inserted are not
// tested.
std::vector<NodeId> connected_elements_where(const html::Document& document, auto&& keep) {
    std::vector<NodeId> found;
    for (const NodeId node : document.descendant_elements(html::DOCUMENT_NODE)) {
        if (keep(node))
            found.push_back(node);
    }
    return found;
}

// Looks only at direct children of the `html` element, so a `body` nested deeper is not found.
NodeId html_child(const html::Document& document, Name tag) {
    for (const NodeId root : document.child_elements(html::DOCUMENT_NODE)) {
        if (document.name(root) != Name::Html)
            continue;
        for (const NodeId child : document.child_elements(root)) {
            if (document.name(child) == tag)
                return child;
        }
        // The first `html` root decides: when it lacks the child, later roots are not tried.
        return NO_NODE;
    }
    return NO_NODE;
}

// The local name is compared without regard to case, so a root named `HTML` is found as well.
// Top-level elements with other names are passed over.
NodeId root_element(const html::Document& document) {
    for (const NodeId child : document.child_elements(html::DOCUMENT_NODE)) {
        if (equals_ignoring_ascii_case(document.local_name(child), "html"))
            return child;
    }
    return NO_NODE;
}

// The walk covers the whole tree and not just the head, so a title inside the body counts when it
// comes first.
NodeId first_title(const html::Document& document) {
    for (const NodeId node : document.descendant_elements(html::DOCUMENT_NODE)) {
        if (document.is_html(node, Name::Title))
            return node;
    }
    return NO_NODE;
}

/// Code points with the Unicode White_Space property, as UTF-8.
constexpr std::string_view UNICODE_SPACES[] = {
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
};

// Gives the size in bytes of the one white space character at the start, or 0 when there is none.
// A space gives 1, U+00A0 gives 2 and U+3000 gives 3, so the caller can cut off exactly one
// character.
size_t space_at_start(std::string_view text) {
    if (!text.empty() && (is_ascii_whitespace(text.front()) || text.front() == '\v'))
        return 1;
    for (const std::string_view space : UNICODE_SPACES) {
        if (text.starts_with(space))
            return space.size();
    }
    return 0;
}

size_t space_at_end(std::string_view text) {
    if (!text.empty() && (is_ascii_whitespace(text.back()) || text.back() == '\v'))
        return 1;
    // Whole sequences are compared, not single bytes. The letter U+00E0 is C3 A0 in UTF-8 and ends
    // in the same byte as U+00A0, which is C2 A0, yet it must not be cut.
    for (const std::string_view space : UNICODE_SPACES) {
        if (text.ends_with(space))
            return space.size();
    }
    return 0;
}

std::string trim_unicode_space(std::string_view text) {
    // Each round cuts one character, and a size of 0 ends the loop. For U+00A0, a space, `a` and a
    // space, the first loop removes 2 bytes and then 1, the second removes 1, and `a` is left.
    // Text that is all white space is used up by the first loop, and the second then stops at
    // once.
    while (const size_t size = space_at_start(text))
        text.remove_prefix(size);
    while (const size_t size = space_at_end(text))
        text.remove_suffix(size);
    return std::string(text);
}

/// Text that the parser reads back unchanged between tags whose contents are text, such as `title`.
constexpr std::string_view TITLE_START = "<title>";
constexpr std::string_view TITLE_END = "</title>";

// Must agree with `title_markup`, since the result serves both as its reservation and as the basis
// of the memory charge. An escape adds its length less the one byte it replaces: `&amp;` adds 4,
// `&lt;` and `&gt;` add 3. For `a<b` that makes 7 + 3 + 8 + 3 = 21.
size_t title_markup_size(std::string_view text) {
    size_t size = TITLE_START.size() + text.size() + TITLE_END.size();
    for (const char c : text)
        size += c == '&' ? 4 : c == '<' || c == '>' ? 3 : 0;
    return size;
}

/// The text, escaped, between the tags of a title, made at once at its size.
std::string title_markup(std::string_view text) {
    std::string out;
    out.reserve(title_markup_size(text));
    out += TITLE_START;
    // Without the escapes, a text that holds `</title>` would close the element early and the rest
    // would be parsed as further markup.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    out += TITLE_END;
    return out;
}

// `NO_NODE` comes out as undefined here, whereas `query_selector` passes null for a miss.
js::Result<js::Value> wrap_or_undefined(const Document& self, js::Runtime& runtime, NodeId node) {
    return node_or(runtime, self.tree, node, runtime.undefined());
}

js::Result<js::Value> get_element_by_id(const Document& self, js::Runtime& runtime, const std::string& id) {
    const html::Document& document = self.document();
    // An empty id does not go through `find_by_id` but through a walk of the tree. That walk
    // collects each match, though only the first is returned.
    if (!id.empty())
        return wrap_or_undefined(self, runtime, document.find_by_id(id));
    const auto found = connected_elements_where(
        document, [&](NodeId node) { return document.attribute(node, Name::Id) == std::string_view(); });
    return wrap_or_undefined(self, runtime, found.empty() ? NO_NODE : found.front());
}

// A selector that does not parse finds nothing, and throws nothing.
js::Result<js::Value> query_selector(const Document& self, js::Runtime& runtime, const std::string& text) {
    const auto selector = compiled_selector(runtime, text);
    QueryScratch scratch(runtime);
    const NodeId found = selector ? selector->first(self.document(), html::DOCUMENT_NODE, scratch.keeper()) : NO_NODE;
    return node_or(runtime, self.tree, found, runtime.null());
}

// Also serves `getElementsByTagName` and getters such as `links`, so a tag name is read as a
// selector: `a, p` finds both kinds of element. The array is filled at the call.
js::Result<js::Value> query_selector_all(const Document& self, js::Runtime& runtime, const std::string& text) {
    const auto selector = compiled_selector(runtime, text);
    QueryScratch scratch(runtime);
    if (!selector)
        return runtime.new_array();
    return nodes_to_js_array(runtime, self.tree, selector->all(self.document(), html::DOCUMENT_NODE, scratch.keeper()));
}

js::Result<js::Value> get_elements_by_class_name(const Document& self, js::Runtime& runtime, const std::string& names) {
    const ClassNames classes = TRY(split_class_names(runtime, names));
    // This return is needed: an element trivially carries all of no classes, so an empty list
    // would otherwise match every element.
    if (classes.pieces.empty())
        return runtime.new_array();
    return nodes_to_js_array(runtime, self.tree,
                             elements_with_classes(self.document(), html::DOCUMENT_NODE, classes.pieces));
}

js::Result<js::Value> get_elements_by_name(const Document& self, js::Runtime& runtime, const std::string& name) {
    const html::Document& document = self.document();
    return nodes_to_js_array(runtime, self.tree, connected_elements_where(document, [&](NodeId node) {
                                 // The match is exact, and elements of any kind can match, not
                                 // just form controls.
                                 return document.attribute(node, Name::Name) == std::string_view(name);
                             }));
}

bool document_contains(const Document& self, const Element* other) {
    // Node ids mean something only within their own tree, so the trees are compared before the id
    // is looked up. A null argument gives false.
    return other && other->tree == self.tree && self.document().is_connected(other->node);
}

// The caller has already made the node in this tree; it is only wrapped here, and a script still
// has to insert it.
js::Result<js::Value> create_node(const Document& self, js::Runtime& runtime, NodeId node) {
    return node_to_js_element(runtime, self.tree, node);
}

// The text and its trimmed copy are charged before they are made.
js::Result<js::Value> title(const Document& self, js::Runtime& runtime) {
    const html::Document& document = self.document();
    const NodeId found = first_title(document);
    if (found == NO_NODE)
        return runtime.make(std::string_view());
    return charged_text(runtime, [&](ChargingKeeper& keeper) {
        // This walk only adds up the sizes of the text nodes, so that the amount is known before
        // any text is joined.
        size_t size = 0;
        for (const NodeId at : document.descendants(found))
            size += document.is_text(at) ? document.data(at).size() : 0;
        // Two buffers, each with one byte to spare: 10 bytes of text reserve 22.
        keeper.reserve(2 * (size + 1));
        return trim_unicode_space(document.text_content(found));
    });
}

js::Result<> set_title(const Document& self, js::Runtime& runtime, const std::string& text) {
    html::Document& document = self.document();
    if (const NodeId found = first_title(document); found != NO_NODE) {
        // An existing title keeps its element and gets a single text node in place of its
        // children. The text goes in as it is, so it must not be escaped on this path.
        document.detach_children(found);
        document.append_child(found, document.create_text(text));
        return {};
    }
    // With no title yet, the new one goes into the head, else the body, else the document element.
    // A document with none of these drops the text without an error.
    NodeId parent = html_child(document, Name::Head);
    if (parent == NO_NODE)
        parent = html_child(document, Name::Body);
    if (parent == NO_NODE)
        parent = document.document_element();
    if (parent == NO_NODE)
        return {};
    // Parsed as markup, the text has its line breaks and NULs normalised as any parsed text has. The markup gives one
    // element, whatever the text. The markup is charged before it is made.
    const js::MemoryCharge room = TRY(js::MemoryCharge::of(runtime, title_markup_size(text) + 1));
    const std::string markup = title_markup(text);
    // The fragment is parsed into this same document, so the id of its first child is valid here
    // and the element can be appended directly, without a copy.
    const NodeId element = document.first_child(html::parse_fragment(document, markup, Name::Body));
    document.append_child(parent, element);
    return {};
}

/// The hooks of the cookie bridge may be missing or fail: the cookie is then empty, and a write is lost.
js::Result<std::string> cookie(const Document&, js::Runtime& runtime) {
    const auto hook = TRY(runtime.attempt(runtime.global().get<js::Function>("__mavoCookieGet")));
    if (!hook)
        return std::string();
    const auto value = TRY(runtime.attempt(hook->call()));
    // A hook result that is not a string is treated as no cookie, not converted to text.
    if (!value || !value->is_string())
        return std::string();
    return value->as<std::string>();
}

js::Result<> set_cookie(const Document&, js::Runtime& runtime, const std::string& text) {
    const auto hook = TRY(runtime.attempt(runtime.global().get<js::Function>("__mavoCookieSet")));
    if (hook)
        TRY(runtime.attempt(hook->call(text)));
    return {};
}

// Unlike with the cookie hooks, a failure of this hook reaches the caller. Only a missing hook is
// covered, by a new empty object.
js::Result<js::Value> implementation(const Document&, js::Runtime& runtime) {
    const auto hook = TRY(runtime.global().get<std::optional<js::Function>>("__mavoDocumentImplementation"));
    if (!hook)
        return runtime.new_object();
    return hook->call();
}

// The key is one constant, so all `Document` objects of a runtime share a single listener map,
// whichever of them a listener was added through.
js::Result<ListenerMap> document_listeners(js::Runtime& runtime) {
    return find_side_table_entry(runtime, NODE_LISTENERS, DOCUMENT_LISTENERS_KEY);
}

js::Result<> add_event_listener(const Document&, js::Runtime& runtime, const std::string& type,
                                const js::Function& callback, const std::optional<js::Value>& options) {
    // The options are read first, so a failure there leaves no empty map behind in the side table.
    const ListenerOptions read = TRY(read_listener_options(options));
    auto map = TRY(document_listeners(runtime));
    if (!map) {
        // The map has no prototype, so an event type such as `toString` cannot turn up something
        // inherited from `Object.prototype`.
        map.emplace(TRY(runtime.new_object(runtime.null())));
        TRY(set_side_table_entry(runtime, NODE_LISTENERS, DOCUMENT_LISTENERS_KEY, *map));
    }
    return add_listener_record(*map, type, callback, read);
}

js::Result<> remove_event_listener(const Document&, js::Runtime& runtime, const std::string& type,
                                   const js::Function& callback, const std::optional<js::Value>& options) {
    const ListenerOptions read = TRY(read_listener_options(options));
    const auto map = TRY(document_listeners(runtime));
    // Without a map nothing was ever added, and none is created just to remove from it.
    if (!map)
        return {};
    // Of the options only `capture` takes part in finding the record, so a listener added with
    // capture must be removed with it too.
    return remove_listener_record(*map, type, callback, read.capture);
}

js::Result<bool> dispatch_event(const Document&, js::Runtime& runtime, const js::Value& event) {
    const ListenerMap map = TRY(document_listeners(runtime));
    // The target is the global `document`, even when the method was called on another `Document`
    // object.
    return web::dispatch_event(map, TRY(runtime.global().get("document")), event);
}

} // namespace

// Takes two passes, so that the vector's memory is charged before it is allocated. For ` a  b `
// the first pass counts 2 and charges two views, and the second fills them in. The pieces point
// into `names`, so that text must outlive the result. Duplicates are kept.
js::Result<ClassNames> split_class_names(js::Runtime& runtime, std::string_view names) {
    size_t count = 0;
    any_ascii_token(names, [&](std::string_view) {
        ++count;
        // Returning false keeps the scan going; true would end it at the first token.
        return false;
    });
    ClassNames split{{}, TRY(js::MemoryCharge::of(runtime, count * sizeof(std::string_view)))};
    split.pieces.reserve(count);
    any_ascii_token(names, [&](std::string_view piece) {
        split.pieces.push_back(piece);
        return false;
    });
    return split;
}

std::vector<NodeId> elements_with_classes(const html::Document& document, NodeId root,
                                          std::span<const std::string_view> classes) {
    std::vector<NodeId> found;
    for (const NodeId node : document.descendant_elements(root)) {
        if (std::ranges::all_of(classes, [&](std::string_view name) { return document.has_class(node, name); }))
            found.push_back(node);
    }
    return found;
}

js::Result<js::Value> document_new_instance(js::Runtime& runtime, Tree tree) {
    // The tree is handed to the DOM state first, because the next line moves it into the new
    // object.
    dom_state(runtime).keep(tree);
    return runtime.make(Document{std::move(tree)});
}

void Document::describe(js::Class<Document>& c) {
    c.method("querySelector", query_selector);
    c.method("querySelectorAll", query_selector_all);
    c.method("getElementById", get_element_by_id);
    c.method("createElement", [](const Document& self, js::Runtime& runtime, const std::string& name) {
        return create_node(self, runtime, self.document().create_element(name));
    });
    // The namespace argument is ignored, so this makes the same element as `createElement` with
    // the same name.
    c.method("createElementNS",
             [](const Document& self, js::Runtime& runtime, const std::string&, const std::string& name) {
                 return create_node(self, runtime, self.document().create_element(name));
             });
    c.method("createTextNode", [](const Document& self, js::Runtime& runtime, const js::Coerced<std::string>& text) {
        return create_node(self, runtime, self.document().create_text(text.value));
    });
    c.method("getElementsByTagName", query_selector_all);
    c.method("getElementsByClassName", get_elements_by_class_name);
    c.method("getElementsByName", get_elements_by_name);
    c.method("createComment", [](const Document& self, js::Runtime& runtime, const js::Coerced<std::string>& text) {
        return create_node(self, runtime, self.document().create_comment(text.value));
    });
    c.method("contains", document_contains);
    c.method("addEventListener", add_event_listener);
    c.method("removeEventListener", remove_event_listener);
    c.method("dispatchEvent", dispatch_event);

    // Shared by `scrollingElement` and `documentElement`, which therefore give the same element.
    const auto root = [](const Document& self, js::Runtime& runtime) {
        return wrap_or_undefined(self, runtime, root_element(self.document()));
    };
    const auto body = [](const Document& self, js::Runtime& runtime) {
        return wrap_or_undefined(self, runtime, html_child(self.document(), Name::Body));
    };
    c.getter("scrollingElement", root);
    c.accessor("title", title, set_title);
    c.getter("implementation", implementation);
    c.getter("location", [](const Document&, js::Runtime& runtime) { return runtime.global().get("location"); });
    // The collections are selector queries, which match an element whatever the case its name was created in.
    c.getter("links", [](const Document& self, js::Runtime& runtime) {
        return query_selector_all(self, runtime, "a[href], area[href]");
    });
    c.getter("firstElementChild", [](const Document& self, js::Runtime& runtime) {
        return wrap_or_undefined(self, runtime, self.document().first_element_child(html::DOCUMENT_NODE));
    });
    c.getter("nodeName", [](const Document&) { return std::string_view("#document"); });
    // A constant: scripts read `complete` at any time, even while they are still changing the
    // tree.
    c.getter("readyState", [](const Document&) { return std::string_view("complete"); });
    c.getter("defaultView", [](const Document&, js::Runtime& runtime) { return runtime.global(); });
    c.getter("anchors",
             [](const Document& self, js::Runtime& runtime) { return query_selector_all(self, runtime, "a[name]"); });
    c.getter("ownerDocument", [](const Document&) { return js::Null{}; });
    // Focus is not consulted; the answer is the body, or undefined when there is none.
    c.getter("activeElement", body);
    c.getter("lastElementChild", [](const Document& self, js::Runtime& runtime) {
        return wrap_or_undefined(self, runtime, self.document().last_element_child(html::DOCUMENT_NODE));
    });
    c.getter("head", [](const Document& self, js::Runtime& runtime) {
        return wrap_or_undefined(self, runtime, html_child(self.document(), Name::Head));
    });
    c.getter("documentElement", root);
    c.getter("scripts",
             [](const Document& self, js::Runtime& runtime) { return query_selector_all(self, runtime, "script"); });
    c.getter("images",
             [](const Document& self, js::Runtime& runtime) { return query_selector_all(self, runtime, "img"); });
    // 9 is the DOM's `DOCUMENT_NODE` value.
    c.getter("nodeType", [](const Document&) { return 9; });
    c.accessor("cookie", cookie, set_cookie);
    c.getter("body", body);
    c.getter("forms",
             [](const Document& self, js::Runtime& runtime) { return query_selector_all(self, runtime, "form"); });
}

} // namespace mavo::web::dom
