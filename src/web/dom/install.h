#pragma once

#include "js/value.h"

namespace mavo::web {
struct Realm;
}

namespace mavo::web::dom {

/// The global `ShadowRoot`, with `DocumentFragment` and `HTMLSlotElement`.
js::Result<> install_dom_classes(Realm& realm);

/// The node classes that pages name, the custom-elements registry and the conveniences, over the Element, Document
/// and DomTokenList prototypes.
js::Result<> install_node_classes(Realm& realm);

/// `__mavoMakeStyleProxy`, which `style` calls.
js::Result<> install_style_proxy(Realm& realm);

/// Makes the realm's document the global `document`, a new `Document` object.
js::Result<> install_document(Realm& realm);

/// The `on*` properties of elements. Needs `document`.
js::Result<> install_on_handlers(Realm& realm);

/// `MutationObserver`, over the methods that change the tree. Needs `document`.
js::Result<> install_mutation_observer(Realm& realm);

} // namespace mavo::web::dom
