#pragma once

#include "base/url.h"
#include "net/set_cookie.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mavo::net {

/// Who reads or writes a cookie. A script cannot see an HttpOnly cookie, nor set, replace or delete one.
enum class CookieAccess { Http, Script };

/// The cookie store of RFC 6265, for any number of threads. Only http and https URLs have cookies.
class CookieJar {
public:
    /// Takes one Set-Cookie value as received from `url`. One that does not parse, or whose Domain is not the URL's,
    /// is ignored; one that has expired removes the cookie that it names.
    void store(const Url& url, std::string_view set_cookie, CookieAccess access = CookieAccess::Http);

    /// What a request to `url` carries: longer paths first, and among equals the older first.
    std::vector<ResponseCookie> matching(const Url& url, CookieAccess access = CookieAccess::Http) const;

    /// The same as "a=1; b=2", the form of the Cookie header and of `document.cookie`.
    std::string cookie_header(const Url& url, CookieAccess access = CookieAccess::Http) const;

private:
    struct Entry {
        ResponseCookie cookie;
        /// The Path attribute, or else the folder of the URL that set it.
        std::string path;
        std::chrono::sys_seconds expiry;
        uint64_t creation_order = 0;
    };

    mutable std::mutex mutex_;
    /// By lower-case domain, the oldest first.
    std::map<std::string, std::vector<Entry>, std::less<>> entries_;
    uint64_t created_ = 0;
};

} // namespace mavo::net
