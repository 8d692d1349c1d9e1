#pragma once

#include <string>
#include <string_view>

namespace mavo::test {

/// `text` written `count` times over, as pages made to measure are.
inline std::string repeated(std::string_view text, size_t count) {
    std::string result;
    result.reserve(text.size() * count);
    for (size_t index = 0; index < count; ++index)
        result += text;
    return result;
}

} // namespace mavo::test
