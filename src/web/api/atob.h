#pragma once

#include "web/realm.h"

namespace mavo::web {

/// `atob` and `btoa`. Decoding is strict: it wants its padding and skips no white space.
js::Result<> install_atob_and_btoa(Realm& realm);

} // namespace mavo::web
