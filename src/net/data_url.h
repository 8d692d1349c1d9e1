#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mavo::net {

struct DataUrl {
    /// As written, without ";base64"; "text/plain;charset=US-ASCII" when none is.
    std::string media_type;
    std::string body;
};

/// None unless `text` starts with "data:" in lower case, has a comma and, where it says base64, keeps to that alphabet.
std::optional<DataUrl> parse_data_url(std::string_view text);

} // namespace mavo::net
