#pragma once

#include "js/value.h"

namespace mavo::web {
struct Realm;
}

namespace mavo::web::dom {

/// The global `ShadowRoot`, and the Element, Document and DomTokenList prototypes as `__mavoElementProto`,
/// `__mavoDocumentProto` and `__mavoDomTokenListProto`, on which the support scripts build the node classes.
js::Result<> install_dom_classes(Realm& realm);

/// Makes the realm's document the global `document`, a new `Document` object.
js::Result<> install_document(Realm& realm);

} // namespace mavo::web::dom
