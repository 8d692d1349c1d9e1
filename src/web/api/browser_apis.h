#pragma once

#include "web/realm.h"

// What page bundles probe before they do anything: a fixed browser identity, timing, storage, classes that cannot be
// constructed and the members that the DOM classes lack. Nothing here depends on the machine.
namespace mavo::web {

/// `navigator`, as a plain object.
js::Result<> install_navigator(Realm& realm);

/// `performance`, over the page's clock.
js::Result<> install_performance(Realm& realm);

/// The support script of window globals, classes that cannot be constructed, fallback classes and prototype
/// completions.
js::Result<> install_browser_api_script(Realm& realm);

/// `IntersectionObserver`, which counts every observed element in the document as fully visible.
js::Result<> install_intersection_observer(Realm& realm);

} // namespace mavo::web
