#include "net/trust_roots.h"

#include "net/ca_bundle.h"

#include <filesystem>
#include <string_view>

namespace mavo::net {

namespace {

/// A folder of certificates named like "4042bcee.0". OpenSSL reads only the one that it needs from it, where parsing a
/// whole bundle takes tens of milliseconds.
const char* find_hashed_directory() {
    for (const char* path : {"/etc/ssl/certs", "/etc/pki/tls/certs"}) {
        std::error_code error;
        for (std::filesystem::directory_iterator entry(path, error); entry != end(entry); entry.increment(error)) {
            if (entry->path().extension() == ".0")
                return path;
        }
    }
    return nullptr;
}

} // namespace

void set_trust_roots(CURL* handle, const std::optional<std::string>& pem) {
    static const char* const directory = find_hashed_directory();
    if (!pem && directory) {
        curl_easy_setopt(handle, CURLOPT_CAPATH, directory);
        curl_easy_setopt(handle, CURLOPT_PROXY_CAPATH, directory);
        return;
    }
    const std::string_view roots = pem ? std::string_view(*pem) : EMBEDDED_CA_BUNDLE;
    curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO_BLOB, &blob);
}

} // namespace mavo::net
