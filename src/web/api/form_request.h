#pragma once

#include "base/json_fwd.h"
#include "base/url.h"
#include "net/http_message.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A form as the snapshot scripts describe it, and the request that submits it.
namespace mavo::web {

struct FormEntry {
    std::string name;
    std::string value;
    /// Exactly "file" makes a file entry, which is sent as its file name without any content.
    std::string kind;
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
};

struct FormSnapshot {
    /// Nothing is to be submitted unless a form was matched and no listener prevented it.
    bool matched = false;
    bool default_prevented = false;
    /// Anything but "POST" means GET.
    std::string method;
    /// As the attribute has it; empty means the base URL.
    std::string action;
    std::string enctype;
    std::vector<FormEntry> entries;
    /// Never consulted: forms are sent in UTF-8.
    std::optional<std::string> accept_charset;
};

/// For `from_json`.
Result<> decode_json(const Json& value, FormEntry& entry);
Result<> decode_json(const Json& value, FormSnapshot& snapshot);

/// The same from JSON text, where a repeated key is refused.
Result<FormSnapshot> parse_form_snapshot(std::string_view text);

/// The same snapshot always gives the same bytes, so that a recorded submission is found again. Fails only when the
/// action does not resolve against `base`.
Result<net::HttpRequest> build_form_request(const FormSnapshot& snapshot, const Url& base);

} // namespace mavo::web
