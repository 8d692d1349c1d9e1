#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

namespace mavo::net {

/// Tells a handle whose certificates to believe, of servers and of proxies: those of `pem`, which must outlive it; else
/// the system's hashed directory; else the bundle that was embedded at build time.
void set_trust_roots(CURL* handle, const std::optional<std::string>& pem);

} // namespace mavo::net
