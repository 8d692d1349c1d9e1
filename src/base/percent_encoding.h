#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mavo {

/// Writes every byte as "%XX", except ASCII letters, digits and those in `kept`.
std::string percent_encode(std::string_view bytes, std::string_view kept);

/// Gives bytes, which need not be UTF-8. A "%" without two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);

/// Names and values in order; a name may repeat.
using FormPairs = std::vector<std::pair<std::string, std::string>>;

/// application/x-www-form-urlencoded, as in section 5 of the URL Standard.
std::string form_urlencode(std::string_view text);
std::string serialize_form_urlencoded(const FormPairs& pairs);
FormPairs parse_form_urlencoded(std::string_view text);

} // namespace mavo
