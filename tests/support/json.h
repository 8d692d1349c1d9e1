#pragma once

#include "base/json.h"

#include <ostream>

namespace mavo::test {

/// An expected value, written as JSON text.
inline Json json(std::string_view text) {
    return parse_json(text).value();
}

} // namespace mavo::test

// Left to itself, GoogleTest takes a JSON value for a container and prints it without end.
NLOHMANN_JSON_NAMESPACE_BEGIN
inline void PrintTo(const json& value, std::ostream* stream) {
    *stream << mavo::to_compact_json(value);
}
inline void PrintTo(const ordered_json& value, std::ostream* stream) {
    *stream << mavo::to_compact_json(value);
}
NLOHMANN_JSON_NAMESPACE_END
