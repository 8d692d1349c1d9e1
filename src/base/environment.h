#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace mavo {

/// The value of an environment variable; one that is set and empty is an empty text.
inline std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace mavo
