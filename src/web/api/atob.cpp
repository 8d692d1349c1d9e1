#include "web/api/atob.h"

#include "base/base64.h"
#include "base/text.h"
#include "js/function.h"

namespace mavo::web {

namespace {

js::Result<std::string> btoa(js::Runtime& runtime, std::string_view text) {
    std::string bytes;
    while (!text.empty()) {
        const char32_t code_point = take_code_point(text);
        if (code_point > 0xFF)
            return runtime.throw_error(js::ErrorType::Error, "InvalidCharacterError: btoa: character > U+00FF");
        bytes += static_cast<char>(code_point);
    }
    return encode_base64(bytes);
}

js::Result<std::string> atob(js::Runtime& runtime, std::string_view data) {
    const auto bytes = decode_base64(data);
    if (!bytes)
        return runtime.throw_error(js::ErrorType::Error, "InvalidCharacterError: atob: invalid base64 input");
    std::string text;
    for (const char byte : *bytes)
        append_utf8(text, static_cast<unsigned char>(byte));
    return text;
}

} // namespace

js::Result<> install_atob_and_btoa(Realm& realm) {
    const js::Value global = realm.runtime.global();
    TRY(global.set("atob", atob));
    return global.set("btoa", btoa);
}

} // namespace mavo::web
