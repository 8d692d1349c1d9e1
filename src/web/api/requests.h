#pragma once

#include "net/http_message.h"
#include "web/api/form_data.h"
#include "web/realm.h"

#include <variant>

// What `fetch` and `XMLHttpRequest` queue, and how the network pump carries each request out and hands its answer
// back. Scripts only queue; nothing is sent, checked or looked up until the pump runs.
namespace mavo::web {

/// None, bytes, or form entries that go out as multipart/form-data with a fresh boundary.
using RequestBody = std::variant<std::monostate, std::string, std::vector<FormDataEntry>>;

struct QueuedRequest {
    std::string method;
    /// Resolved against the page's URL when it was relative; otherwise as the script gave it, byte for byte.
    std::string url;
    net::HeaderPairs headers;
    RequestBody body;
    /// The body's bytes count against the page's memory limit while the request waits.
    js::MemoryCharge charge;
};

struct PendingFetch {
    QueuedRequest request;
    js::Value resolve;
    js::Value reject;
};

struct PendingXhr {
    QueuedRequest request;
    js::Value xhr;
    /// Which `open` the request belongs to: a later one makes the answer stale.
    double generation = 0;
};

/// Both queues of an engine, in the order in which scripts made their requests.
struct RequestQueues {
    std::vector<PendingFetch> fetches;
    std::vector<PendingXhr> xhrs;
};

/// A response of any status, or the text of a failure.
struct RequestResponse {
    uint16_t status = 0;
    std::string status_text;
    std::string final_url;
    net::HeaderPairs headers;
    std::string body;
};
using RequestOutcome = Result<RequestResponse>;

enum class RequestKind { Fetch, Xhr };

/// Carries one request out as the mode says: over the client, recorded, or from the cassette. The body that comes over
/// the network, and that of a data: URL, draw on `memory` as they are made; where it has no room, the request fails.
RequestOutcome carry_out_request(const FetchMode& mode, RequestKind kind, const QueuedRequest& request,
                                 MemoryUnit& memory);

/// The failure of a request whose time ran out before its turn came: it is not sent, recorded or looked up.
RequestOutcome timed_out_request(RequestKind kind, const QueuedRequest& request);

/// Settles the promise of `fetch`. The page takes over what `memory` drew for the body, as it takes the body.
js::Result<> build_fetch_response(Realm& realm, PendingFetch pending, RequestOutcome outcome, MemoryUnit& memory);

/// Writes the answer into the XMLHttpRequest and fires its events, unless it was aborted or opened again since. The
/// page takes over what `memory` drew for the body while it makes the answer of it.
js::Result<> settle_xhr(Realm& realm, PendingXhr pending, RequestOutcome outcome, MemoryUnit& memory);

/// `fetch`, `XMLHttpRequest` and `__mavoQueueXhr`, for an engine with a fetch mode.
js::Result<> install_fetch(Realm& realm);
js::Result<> install_xhr(Realm& realm);
js::Result<> install_xhr_prototype_accessors(Realm& realm);

} // namespace mavo::web
