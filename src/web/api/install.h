#pragma once

#include "web/realm.h"

// The installers of the Web API classes that need no fetch mode. Those that do are in web/api/requests.h.
namespace mavo::web {

/// `URL` with `URL.canParse`, and `URLSearchParams`.
js::Result<> install_url_classes(Realm& realm);

/// `Blob`, `File`, `Headers` and `FormData`, in that order.
js::Result<> install_blob_file_headers_formdata(Realm& realm);

} // namespace mavo::web
