#pragma once

#include "web/realm.h"

// The page's `location`: a plain object of nine texts and four methods, none of which navigates. Only the history
// moves it, in place, through `__mavoSetLocation`.
namespace mavo::web {

/// A new `location` for `url`, or for about:blank, in place of any earlier one; then `window` as another name for the
/// global object, unless the page has its own.
js::Result<> install_location(Realm& realm, const std::optional<Url>& url);

/// `__mavoSetLocation`, which the history script calls.
js::Result<> install_location_natives(Realm& realm);

/// Each sets one method on `location`. `toString` answers `href` as it is now, whatever a script writes later.
js::Result<> define_location_to_string(const js::Value& location, std::string href);
js::Result<> define_location_assign(const js::Value& location);
js::Result<> define_location_replace(const js::Value& location);
js::Result<> define_location_reload(const js::Value& location);

} // namespace mavo::web
