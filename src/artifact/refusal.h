#pragma once

#include "base/result.h"

#include <cstdint>

namespace mavo::artifact {

/// Why an artifact is not accepted.
enum class Refusal : uint8_t {
    /// It was checked and does not hold.
    Invalid,
    /// It could not be checked.
    Unusable,
};

/// The message of a refusal is whole, and may have several lines.
template <class T = void>
using Checked = Result<T, ErrorOf<Refusal>>;

/// Passes a value on, or refuses with `prefix` and the failure's message.
template <class T, class E>
Checked<T> or_refuse(Result<T, E> result, Refusal refusal, std::string_view prefix) {
    if (!result)
        return fail(refusal, "{}{}", prefix, result.error().message);
    return std::move(*result);
}

} // namespace mavo::artifact
