/*
 * Prepares the parts of a script's request before it is queued: the URL text, the body with its
 * implied type, and the memory charge. Classifying a value yields a ClassifiedBody, which the
 * header step then reads to add or drop Content-Type. The charge is computed from the request as
 * it stands, so URL, headers and body must be final by then. The functions share no state.
 */
#include "web/api/request_body.h"

#include "base/ascii.h"
#include "web/api/url.h"

#include <algorithm>

namespace mavo::web {

namespace {

bool is_content_type(std::string_view name) {
    return ascii_lowercase(name) == "content-type";
}

} // namespace

std::string resolve_request_url(const Realm& realm, std::string_view text) {
    if (Url::parse(text) || !realm.history_url)
        return std::string(text);
    auto resolved = realm.history_url->join(text);
    return resolved ? resolved->to_string() : std::string(text);
}

// The outer result carries a script exception, the inner one a plain failure text, and an empty
// optional means the value is none of these kinds.
js::Result<std::optional<Result<ClassifiedBody>>> classify_binary_body(const js::Value& value) {
    using Classified = std::optional<Result<ClassifiedBody>>;
    if (const FormData* form = value.native<FormData>())
        return Classified(ClassifiedBody{form->entries, std::nullopt});
    const auto typed = [](const std::string& type) {
        // A File or Blob with an empty type implies no Content-Type, rather than an empty header.
        return type.empty() ? std::nullopt : std::optional<std::string>(type);
    };
    if (const File* file = value.native<File>())
        return Classified(ClassifiedBody{file->bytes->bytes, typed(file->type)});
    if (const Blob* blob = value.native<Blob>())
        return Classified(ClassifiedBody{blob->bytes->bytes, typed(blob->type)});
    if (value.native<UrlSearchParams>()) {
        // This runs a script-visible method, so it can throw; TRY passes the exception on.
        std::string text = TRY(TRY(value.invoke("toString")).as<std::string>());
        return Classified(ClassifiedBody{std::move(text), "application/x-www-form-urlencoded;charset=UTF-8"});
    }
    if (value.is_array_buffer()) {
        const auto bytes = value.bytes();
        if (!bytes)
            return Classified(fail("ArrayBuffer body has no underlying bytes"));
        return Classified(ClassifiedBody{std::string(*bytes), std::nullopt});
    }
    if (value.is_uint8_array()) {
        const auto bytes = value.bytes();
        if (!bytes)
            return Classified(fail("TypedArray body has no underlying bytes"));
        return Classified(ClassifiedBody{std::string(*bytes), std::nullopt});
    }
    return Classified();
}

void apply_content_type(net::HeaderPairs& headers, const ClassifiedBody& body) {
    if (std::holds_alternative<std::vector<FormDataEntry>>(body.body)) {
        std::erase_if(headers, [](const auto& header) { return is_content_type(header.first); });
        return;
    }
    // The name is compared in any letter case, so a script's "content-type: text/plain" keeps the
    // implied type out.
    if (body.implied_type &&
        std::ranges::none_of(headers, [](const auto& header) { return is_content_type(header.first); }))
        headers.emplace_back("Content-Type", *body.implied_type);
}

js::Result<js::MemoryCharge> charge_body(js::Runtime& runtime, const QueuedRequest& request) {
    size_t size = request.url.size();
    for (const auto& [name, value] : request.headers)
        size += name.size() + value.size();
    if (const auto* bytes = std::get_if<std::string>(&request.body))
        size += bytes->size();
    else if (const auto* entries = std::get_if<std::vector<FormDataEntry>>(&request.body)) {
        for (const FormDataEntry& entry : *entries) {
            size += entry.name.size();
            if (const auto* text = std::get_if<std::string>(&entry.value))
                size += text->size();
            else
                size += std::get<FormDataFile>(entry.value).bytes->bytes.size();
        }
    }
    return js::MemoryCharge::of(runtime, size);
}

} // namespace mavo::web
