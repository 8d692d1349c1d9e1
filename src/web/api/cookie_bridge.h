#pragma once

#include "web/realm.h"

namespace mavo::web {

/// `__mavoCookieGet` and `__mavoCookieSet`, behind `document.cookie`: the realm's jar as a script may see it, for the
/// page's URL. Scheme and host are the document's own, and only the path follows the history; what a script writes
/// to `location` does not count. A script never sees an HttpOnly cookie, nor sets, replaces or deletes one.
js::Result<> install_cookie_bridge(Realm& realm);

} // namespace mavo::web
