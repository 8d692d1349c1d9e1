/*
 * Attaches shadow trees to elements and works out which children of the host a slot receives.
 * `attach_shadow` records each new root twice: under the host's key in one side table, and with
 * the host's key as the value under the root's key in another. The assigned lookups go the other
 * way, from the slot to its shadow root, through the second table to the host, and then over the
 * host's children. Nothing about the assignment is stored, so each call works it out again from
 * the current trees.
 */
#include "base/ascii.h"
#include "base/text.h"
#include "web/dom/document.h"
#include "web/dom/element_members.h"
#include "web/dom/shadow_root.h"
#include "web/dom/side_tables.h"
#include "web/events/dom_exception.h"

#include <charconv>

namespace mavo::web::dom {

using html::NO_NODE;
using html::NodeId;

namespace {

constexpr std::string_view LIGHT_DOCUMENT = "__mavoLightDoc";

js::Result<std::string> shadow_mode(js::Runtime& runtime, const std::optional<js::Value>& init) {
    if (!init)
        return std::string("open");
    if (!init->is_object())
        return runtime.throw_type_error("Element.attachShadow: init must be an object");
    // An init without a mode counts as open. Any other word passes through here and is turned down
    // by `attach_shadow`.
    return TRY(init->get<std::optional<std::string>>("mode")).value_or("open");
}

/// The `Document` in `__mavoLightDoc`, or none; another value there is a conversion error.
js::Result<std::optional<js::Value>> light_document(const js::Object& document) {
    js::Value stored = TRY(document.get(LIGHT_DOCUMENT));
    if (stored.is_nullish())
        return std::nullopt;
    TRY(stored.as<Document>());
    return stored;
}

bool is_slot(const html::Document& document, NodeId node) {
    return document.is_element(node) && equals_ignoring_ascii_case(document.local_name(node), "slot");
}

// Reads a node id back out of its key text. For "NodeId { value: 42 }", 20 characters long, the
// prefix takes 16 and the ending 2, which leaves "42" and gives node 42.
NodeId node_of_key(std::string_view key) {
    constexpr std::string_view prefix = "NodeId { value: ";
    if (!key.starts_with(prefix) || !key.ends_with(" }"))
        return NO_NODE;
    key = key.substr(prefix.size(), key.size() - prefix.size() - 2);
    NodeId node = NO_NODE;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), node);
    // The number must fill the whole remainder: "42x" stops early and an empty remainder is an
    // error, and both give `NO_NODE`.
    return error == std::errc() && end == key.data() + key.size() ? node : NO_NODE;
}

/// The root of the shadow tree that the node stands in. A node taken out of its shadow tree, which stands in no tree,
/// still belongs to it; one that stands in the page, or in another shadow tree, belongs there now.
NodeId shadow_tree_of(js::Runtime& runtime, const Element& self) {
    const html::Document& document = self.document();
    const NodeId root = document.root_of(self.node);
    if (root == html::DOCUMENT_NODE)
        return NO_NODE;
    // A root that has a host is itself a shadow root, so the node stands in that shadow tree now
    // and the remembered home is not asked.
    if (document.host_of(root) != NO_NODE)
        return root;
    return dom_state(runtime).shadow_home(self.tree, self.node);
}

// The tree comes from the stored light document and not from the slot, so the id is kept together
// with the tree it belongs to.
struct Host {
    Tree tree;
    NodeId node;
};

/// The host of the shadow tree that the node belongs to, while the host is in the light document.
js::Result<std::optional<Host>> lookup_shadow_host(js::Runtime& runtime, const Element& self) {
    // Any missing link on the way gives none, while a property read or conversion that fails is
    // passed on as an error.
    const auto document = TRY(runtime.global().get<std::optional<js::Object>>("document"));
    if (!document)
        return std::nullopt;
    const auto hosts = TRY(document->get<std::optional<js::Object>>(SHADOW_HOSTS));
    if (!hosts)
        return std::nullopt;
    const NodeId shadow = shadow_tree_of(runtime, self);
    if (shadow == NO_NODE)
        return std::nullopt;
    const auto key = TRY(hosts->get<std::optional<std::string>>(shadow_tree_key(shadow)));
    if (!key)
        return std::nullopt;
    const auto light = TRY(light_document(*document));
    if (!light)
        return std::nullopt;
    // `light_document` has already checked that the value is a `Document`, so the native pointer
    // can be used without a test.
    const Tree tree = light->native<Document>()->tree;
    const NodeId host = node_of_key(*key);
    // The key was read from an object on the global `document`, so it may hold any number. The
    // range test has to come before `is_connected`, which takes the id as a node of the tree.
    if (host == NO_NODE || host >= tree->size() || host == html::DOCUMENT_NODE || !tree->is_connected(host))
        return std::nullopt;
    return Host{tree, host};
}

js::Result<js::Value> assigned(const Element& self, js::Runtime& runtime, bool elements_only) {
    // An element that is not a slot, and a slot whose host cannot be found, both give an empty
    // array and no error.
    if (!is_slot(self.document(), self.node))
        return runtime.new_array();
    const auto host = TRY(lookup_shadow_host(runtime, self));
    if (!host)
        return runtime.new_array();
    const std::string name(self.document().attribute(self.node, html::Name::Name).value_or(""));
    const html::Document& light = *host->tree;
    std::vector<NodeId> received;
    for (const NodeId child : light.children(host->node)) {
        if (elements_only && !light.is_element(child))
            continue;
        // Both names fall back to the same text when absent, so an unnamed slot takes the children
        // without a `slot` attribute. A slot named "title" takes `<h1 slot="title">`. Only direct
        // children of the host are considered.
        if (light.attribute(child, html::Name::Slot).value_or("") == name)
            received.push_back(child);
    }
    return nodes_to_js_array(runtime, host->tree, received);
}

} // namespace

// What is written before a later step fails stays written.
js::Result<js::Value> attach_shadow(const Element& self, const js::This& receiver, js::Runtime& runtime,
                                    const std::optional<js::Value>& init) {
    const std::string key = node_id_key(self.node);
    // Tested before `init` is read, so a second call reports the existing root even when its
    // argument is bad as well.
    if (TRY(find_side_table_entry(runtime, SHADOW_ROOTS, key)))
        return throw_dom_exception(runtime, "Element.attachShadow: this element already has a shadow root attached.",
                                   "NotSupportedError");
    const std::string mode = TRY(shadow_mode(runtime, init));
    // The mode is text from the script and may have any length, so the message is cut. It is
    // passed as an argument to "{}", which keeps braces in it from being read as format fields.
    if (mode != "open" && mode != "closed")
        return runtime.throw_type_error(
            "{}", truncate_utf8("Element.attachShadow: mode must be 'open' or 'closed', got " + mode, 255));

    // The first change to the tree; a call with a bad mode has already returned and leaves no root
    // behind.
    const NodeId root = self.document().create_shadow_root(self.node);
    js::Value shadow = TRY(runtime.make(ShadowRoot{mode, self.tree, root, self.node}));
    dom_state(runtime).add_shadow_root(self.tree, root);
    // Keeps the very object the method was called on, which the root's `host` getter then returns.
    TRY(shadow.set("__host", receiver));
    TRY(set_side_table_entry(runtime, SHADOW_ROOTS, key, shadow));
    // The stored value is the host's key text, which `node_of_key` later parses back into an id.
    TRY(set_side_table_entry(runtime, SHADOW_HOSTS, shadow_tree_key(root), TRY(runtime.make(key))));
    const auto document = TRY(runtime.global().get<js::Object>("document"));
    // Only the first successful attach stores a light document; later ones find it and leave it in
    // place.
    if (!TRY(light_document(document)))
        TRY(document.set(LIGHT_DOCUMENT, TRY(document_new_instance(runtime, self.tree))));
    return shadow;
}

js::Result<js::Value> shadow_root(const Element& self, js::Runtime& runtime) {
    const auto entry = TRY(find_side_table_entry(runtime, SHADOW_ROOTS, node_id_key(self.node)));
    const ShadowRoot* shadow = entry ? entry->native<ShadowRoot>() : nullptr;
    // A closed root looks the same to the script as no root at all. An entry that is not a
    // `ShadowRoot` also reads as null.
    if (!shadow || shadow->mode != "open")
        return runtime.null();
    return *entry;
}

// The options argument is accepted but not read, here and in `assigned_elements`.
js::Result<js::Value> assigned_nodes(const Element& self, js::Runtime& runtime, const std::optional<js::Value>&) {
    return assigned(self, runtime, false);
}

js::Result<js::Value> assigned_elements(const Element& self, js::Runtime& runtime, const std::optional<js::Value>&) {
    return assigned(self, runtime, true);
}

} // namespace mavo::web::dom
