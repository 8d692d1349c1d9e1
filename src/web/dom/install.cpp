#include "web/dom/install.h"

#include "web/dom/document.h"
#include "web/dom/dom_token_list.h"
#include "web/dom/element.h"
#include "web/dom/element_members.h"
#include "web/dom/shadow_root.h"
#include "web/realm.h"

namespace mavo::web::dom {

namespace {

/// The `length` of each method, which for `toggleAttribute` is more than it needs.
constexpr std::pair<std::string_view, uint32_t> ELEMENT_METHOD_LENGTHS[] = {
    {"insertAdjacentHTML", 2},
    {"toggleAttribute", 2},
    {"matches", 1},
    {"closest", 1},
    {"querySelector", 1},
    {"querySelectorAll", 1},
    {"getElementsByClassName", 1},
    {"getElementsByTagName", 1},
    {"addEventListener", 2},
    {"removeEventListener", 2},
    {"dispatchEvent", 1},
};

js::Result<js::Value> element_prototype(js::Runtime& runtime) {
    js::Value prototype = TRY(js::prototype_of<Element>(runtime));
    for (const auto& [name, length] : ELEMENT_METHOD_LENGTHS)
        TRY(TRY(prototype.get(name)).define("length", length, js::CONFIGURABLE));
    return prototype;
}

// A fragment that the document makes is an empty template element whose insertion moves its children instead, as the
// holder of a template's `content` does.
void make_fragment(js::Runtime& runtime, const Element& element) {
    dom_state(runtime).add_holder(element.tree, element.node);
}

/// `movedBy(node)` for the scripts that insert nodes: what inserting the node moves, a fragment's `childNodes` or
/// else the node alone.
js::Result<js::Value> moved_by(js::Runtime& runtime, const js::Value& node) {
    if (const Element* element = node.native<Element>(); element && gives_up_children(runtime, *element))
        return node.get("childNodes");
    return runtime.make(std::vector<js::Value>{node});
}

} // namespace

js::Result<> install_dom_classes(Realm& realm) {
    TRY(realm.runtime.global().set("ShadowRoot", TRY(js::constructor_of<ShadowRoot>(realm.runtime))));
    TRY(realm.run_support_script("dom/shadow_dom.js"));
    return {};
}

js::Result<> install_node_classes(Realm& realm) {
    js::Runtime& runtime = realm.runtime;
    const js::Value natives = TRY(runtime.new_record(
        "elementPrototype", TRY(element_prototype(runtime)), "documentPrototype",
        TRY(js::prototype_of<Document>(runtime)), "tokenListPrototype", TRY(js::prototype_of<DomTokenList>(runtime)),
        "defineLazy", Realm::define_lazy, "makeFragment", make_fragment, "movedBy", moved_by));
    TRY(realm.run_support_script("dom/node_classes.js", natives));
    return {};
}

js::Result<> install_style_proxy(Realm& realm) {
    return realm.define_global_from_script("__mavoMakeStyleProxy", "dom/style_proxy.js");
}

js::Result<> install_document(Realm& realm) {
    const js::Value document = TRY(document_new_instance(realm.runtime, realm.document));
    return realm.runtime.global().set("document", document);
}

js::Result<> install_on_handlers(Realm& realm) {
    TRY(realm.run_support_script("dom/on_handlers.js"));
    return {};
}

js::Result<> install_mutation_observer(Realm& realm) {
    TRY(realm.run_support_script("dom/mutation_observer.js", TRY(realm.runtime.new_record("movedBy", moved_by))));
    return {};
}

} // namespace mavo::web::dom
