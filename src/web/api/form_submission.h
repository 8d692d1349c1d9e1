#pragma once

#include "web/api/form_request.h"
#include "web/fetch_mode.h"
#include "web/realm.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mavo::web {

/// Every status is a response, 404 and 500 included.
struct FormSubmitResponse {
    uint16_t status = 0;
    /// After redirects; about:blank for a record whose final URL is none.
    Url final_url;
    std::optional<std::string> content_type;
    /// Decoded as UTF-8, whatever the headers say.
    std::string body;
};

/// Sends the form at once and waits for the answer, through the cassette as the mode says. The mode must have a client
/// or a cassette.
Result<FormSubmitResponse> submit_form(const FormSnapshot& snapshot, const Url& base, const FetchMode& mode);

/// What `__mavoFormSubmitNative` does for a script's own `form.submit()`: the request goes to the network, is never
/// recorded, and neither its answer nor any failure reaches the page.
void form_submit_native(std::string_view snapshot_json, std::string_view base_url, const net::HttpClient& client);

/// `__mavoFormSnapshotNoEvent`, `__mavoFormSubmitNative` and `__mavoFormSubmitNow`, which `form.submit()` calls. Only
/// for an engine whose fetch mode has a client: a cassette cannot answer a request that was never recorded.
js::Result<> install_form_submit(Realm& realm);

} // namespace mavo::web
