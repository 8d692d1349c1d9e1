#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// multipart/form-data (RFC 7578).
namespace mavo::web {

inline constexpr std::string_view DEFAULT_FILE_TYPE = "application/octet-stream";

struct MultipartPart {
    std::string_view name;
    std::string_view content;
    /// Only a file has one.
    std::optional<std::string_view> filename;
    /// Left out of the part unless it is a media type.
    std::string_view content_type;
};

struct MultipartBody {
    /// The value of the request's Content-Type header, which names the boundary.
    std::string content_type;
    std::string bytes;
};

/// No name, type or content can forge a part: names are escaped as browsers do, and when the data holds `boundary`, the
/// smallest counter that makes it absent is appended to it.
MultipartBody encode_multipart(std::span<const MultipartPart> parts, std::string_view boundary);

/// Four groups of 16 hexadecimal digits, from the system's random source rather than the page's seeded one.
std::string random_boundary();

} // namespace mavo::web
