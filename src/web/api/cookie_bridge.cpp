/*
 * Puts two native functions on the global object that read and write the realm's cookie jar under
 * its current `history_url`.
 */
#include "web/api/cookie_bridge.h"

#include "js/function.h"
#include "net/cookie_jar.h"

namespace mavo::web {

namespace {

std::string cookie_get(Realm& realm) {
    // With no URL to scope cookies by, reading gives an empty string and writing does nothing.
    if (!realm.history_url)
        return {};
    return realm.cookie_jar->cookie_header(*realm.history_url, net::CookieAccess::Script);
}

void cookie_set(Realm& realm, const std::string& text) {
    if (realm.history_url)
        realm.cookie_jar->store(*realm.history_url, text, net::CookieAccess::Script);
}

} // namespace

js::Result<> install_cookie_bridge(Realm& realm) {
    const js::Value global = realm.runtime.global();
    TRY(global.set("__mavoCookieGet", cookie_get));
    return global.set("__mavoCookieSet", cookie_set);
}

} // namespace mavo::web
