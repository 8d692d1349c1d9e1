#pragma once

#include "js/value.h"

namespace mavo::web {

struct Realm;

/// `DOMException`, `Event`, `CustomEvent`, `EventTarget`, `AbortController` and `AbortSignal`.
js::Result<> install_events(Realm& realm);

/// `UIEvent` with its six subclasses, and `__mavoDispatchTyping`. It builds on `install_events`.
js::Result<> install_ui_events(Realm& realm);

} // namespace mavo::web
