/*
 * Keeps cookies by domain and selects those that fit a URL. `store` settles domain, path and
 * expiry before it takes the lock, then purges, replaces or appends in that domain's list.
 * `matching` looks up the same chain of domains that `store` accepts for a URL, and
 * `cookie_header` joins its result. Expired entries are erased only when their domain is next
 * stored to, so `matching` tests expiry itself.
 */
#include "net/cookie_jar.h"

#include "base/ascii.h"

#include <algorithm>

namespace mavo::net {

namespace {

// The limits of browsers. Without them, a page could make every request as large as it likes.
constexpr size_t LARGEST_COOKIE = 4096;
constexpr size_t MOST_COOKIES_PER_DOMAIN = 180;
constexpr std::chrono::seconds LONGEST_MAX_AGE = std::chrono::days(400);

std::chrono::sys_seconds now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// Max-Age wins over Expires. A negative one becomes 0, so the expiry is the current second, which
// already counts as expired. With neither attribute the cookie never expires in the jar.
std::chrono::sys_seconds expiry_of(const SetCookie& parsed) {
    if (parsed.max_age)
        return now() + std::chrono::seconds(std::clamp<int64_t>(*parsed.max_age, 0, LONGEST_MAX_AGE.count()));
    return parsed.expires.value_or(std::chrono::sys_seconds::max());
}

/// The host, then each domain above it. A top-level domain is not among those: nobody may set cookies for all of it.
std::vector<std::string_view> domains_of(const Url& url) {
    std::string_view name = url.host();
    std::vector domains{name};
    if (url.host_is_ip_address())
        return domains;
    for (size_t dot = name.find('.'); dot != std::string_view::npos;) {
        name.remove_prefix(dot + 1);
        dot = name.find('.');
        // From "a.example.com" this adds "example.com" but not "com", which has no dot left.
        if (dot != std::string_view::npos && dot + 1 < name.size())
            domains.push_back(name);
    }
    return domains;
}

std::string path_of(const ResponseCookie& cookie, const Url& url) {
    if (cookie.path && cookie.path->starts_with('/'))
        return *cookie.path;
    // "/a/b" gives "/a"; "/a" gives "/", as at least one character is kept.
    return std::string(url.path().substr(0, std::max<size_t>(url.path().rfind('/'), 1)));
}

// "/doc" matches "/doc" and "/doc/x" but not "/docs". The size comparison must precede the
// indexing.
bool path_matches(std::string_view request_path, std::string_view cookie_path) {
    return request_path.starts_with(cookie_path) &&
           (request_path.size() == cookie_path.size() || cookie_path.ends_with('/') ||
            request_path[cookie_path.size()] == '/');
}

bool is_hidden(const ResponseCookie& cookie, CookieAccess access) {
    return cookie.http_only && access == CookieAccess::Script;
}

} // namespace

void CookieJar::store(const Url& url, std::string_view set_cookie, CookieAccess access) {
    auto parsed = parse_set_cookie(set_cookie);
    if (!parsed || !url.is_http())
        return;
    const ResponseCookie& cookie = parsed->cookie;
    if (is_hidden(cookie, access) || cookie.name.size() + cookie.value.size() > LARGEST_COOKIE)
        return;
    const std::string domain = ascii_lowercase(cookie.domain ? *cookie.domain : url.host());
    if (std::ranges::count(domains_of(url), domain) == 0)
        return;
    Entry entry{cookie, path_of(cookie, url), expiry_of(*parsed)};

    const std::lock_guard lock(mutex_);
    std::vector<Entry>& entries = entries_[domain];
    const auto expired = [time = now()](const Entry& stored) { return stored.expiry <= time; };
    // Purging first keeps dead entries from counting towards the limit or passing on their
    // creation order.
    std::erase_if(entries, expired);

    const auto old = std::ranges::find_if(
        entries, [&](const Entry& stored) { return stored.cookie.name == cookie.name && stored.path == entry.path; });
    // A replacement keeps its place and age. One that has expired is stored too: that is how a
    // cookie is deleted, since `matching` skips it and the next purge erases it.
    if (old != entries.end()) {
        entry.creation_order = old->creation_order;
        if (!is_hidden(old->cookie, access))
            *old = std::move(entry);
        return;
    }
    // Checked before the limit, so that a deletion that names no stored cookie cannot evict a live
    // one.
    if (expired(entry))
        return;
    if (entries.size() == MOST_COOKIES_PER_DOMAIN) {
        // A script must not push out an HttpOnly cookie by flooding the jar.
        const auto oldest =
            std::ranges::find_if(entries, [&](const Entry& stored) { return !is_hidden(stored.cookie, access); });
        // Every entry is HttpOnly and a script is asking, so the new cookie is dropped.
        if (oldest == entries.end())
            return;
        entries.erase(oldest);
    }
    entry.creation_order = created_++;
    entries.push_back(std::move(entry));
}

std::vector<ResponseCookie> CookieJar::matching(const Url& url, CookieAccess access) const {
    if (!url.is_http())
        return {};
    const auto time = now();
    const auto applies = [&](const Entry& entry, std::string_view domain) {
        const ResponseCookie& cookie = entry.cookie;
        return (!cookie.host_only || domain == url.host()) && path_matches(url.path(), entry.path) &&
               (!cookie.secure || url.scheme() == "https") && entry.expiry > time && !is_hidden(cookie, access);
    };

    // Held until the copies are made, because `found` points into the stored lists.
    const std::lock_guard lock(mutex_);
    std::vector<const Entry*> found;
    for (const std::string_view domain : domains_of(url)) {
        const auto stored = entries_.find(domain);
        if (stored == entries_.end())
            continue;
        for (const Entry& entry : stored->second) {
            if (applies(entry, domain))
                found.push_back(&entry);
        }
    }
    std::ranges::sort(found, [](const Entry* a, const Entry* b) {
        // The swapped operands put longer paths first: "/a/b" precedes "/", and equal lengths fall
        // back to the lower creation order.
        return std::pair(b->path.size(), a->creation_order) < std::pair(a->path.size(), b->creation_order);
    });

    std::vector<ResponseCookie> cookies;
    cookies.reserve(found.size());
    for (const Entry* entry : found)
        cookies.push_back(entry->cookie);
    return cookies;
}

std::string CookieJar::cookie_header(const Url& url, CookieAccess access) const {
    std::string header;
    for (const ResponseCookie& cookie : matching(url, access))
        header.append(header.empty() ? "" : "; ").append(cookie.name).append("=").append(cookie.value);
    return header;
}

} // namespace mavo::net
