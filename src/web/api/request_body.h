#pragma once

#include "web/api/requests.h"

// What `fetch` and `XMLHttpRequest` share of making a request: the URL, the headers and the body.
namespace mavo::web {

/// A relative text resolved against the page's URL as history has moved it (never against an assigned
/// `location.href`); an absolute one, or one that does not resolve, stays as it is.
std::string resolve_request_url(const Realm& realm, std::string_view text);

struct ClassifiedBody {
    RequestBody body;
    /// The Content-Type that the body implies, sent unless the script set one.
    std::optional<std::string> implied_type;
};

/// The message of the conversion error just thrown, without the name that its text begins with.
js::Result<std::string> caught_message(js::Runtime& runtime);

/// Whether the value is a body that is neither a string nor JSON-shaped: FormData, File, Blob, URLSearchParams, an
/// ArrayBuffer or a Uint8Array, by what it is and not by its prototype.
bool is_binary_body(const js::Value& value);

/// The body of such a value. None for anything else. The text of a failure becomes a TypeError of the caller's.
js::Result<std::optional<Result<ClassifiedBody>>> classify_binary_body(const js::Value& value);

/// Whether the Fetch standard forbids the method: CONNECT, TRACE or TRACK, in any letter case. Page script may not
/// send them, since a TRACE answer would show the page what it may not read, such as HttpOnly cookies.
bool is_forbidden_method(std::string_view method);

/// Takes away what page script may not set, the headers that the Fetch standard calls forbidden request-headers, as a
/// browser silently drops them: those of the connection, the host, the cookies and the proxy, `Sec-` and `Proxy-`
/// ones, and a method override that names a forbidden method. The jar and the client decide these, never the page.
void remove_forbidden_headers(net::HeaderPairs& headers);

/// Adds the implied type where the script set none; takes away the script's for a multipart body, whose boundary the
/// pump chooses.
void apply_content_type(net::HeaderPairs& headers, const ClassifiedBody& body);

/// The charge of the body's bytes.
js::Result<js::MemoryCharge> charge_body(js::Runtime& runtime, const QueuedRequest& request);

} // namespace mavo::web
