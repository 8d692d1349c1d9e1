#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mavo::page {

/// Whether a response is a bot wall or a human-verification page.
bool looks_like_bot_challenge(std::string_view body);

/// Why a response is no usable page, or none when it is one. The first that applies of "bot_challenge",
/// "non_html_content_type", "http_5xx", and "http_" with any other status outside 200 to 299.
std::optional<std::string> classify_fetch_failure(uint16_t status, std::string_view body,
                                                  std::optional<std::string_view> content_type);

} // namespace mavo::page
