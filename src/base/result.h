#pragma once

#include "base/format.h"

#include <expected>
#include <string>
#include <utility>

namespace mavo {

/// A failure that callers only show.
struct Error {
    std::string message;
};

/// A failure that callers branch on: they look at `kind`, never at `message`.
template <class Kind>
struct ErrorOf {
    Kind kind;
    std::string message;
};

template <class T = void, class E = Error>
using Result = std::expected<T, E>;

/// `return fail("no such page: {}", id);`
template <class... Args>
[[nodiscard]] std::unexpected<Error> fail(fmt::format_string<Args...> text, Args&&... args) {
    return std::unexpected(Error{fmt::format(text, std::forward<Args>(args)...)});
}

/// `return fail(HttpErrorKind::Timeout, "no answer from {}", host);`
template <class Kind, class... Args>
    requires std::is_enum_v<Kind>
[[nodiscard]] std::unexpected<ErrorOf<Kind>> fail(Kind kind, fmt::format_string<Args...> text, Args&&... args) {
    return std::unexpected(ErrorOf<Kind>{kind, fmt::format(text, std::forward<Args>(args)...)});
}

/// Turns any failure with a message into a plain `Error` that starts with `prefix`.
template <class T, class E>
[[nodiscard]] Result<T> with_prefix(std::string_view prefix, Result<T, E> result) {
    if (!result)
        return fail("{}{}", prefix, result.error().message);
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

namespace detail {
template <class T, class E>
T take_value(Result<T, E>& result) {
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}
} // namespace detail

} // namespace mavo

/// Yields the value of a `Result`, or returns its error from the enclosing function. GCC 12 does not destroy the
/// finished members of a braced initializer that is left this way, so name the value first.
#define TRY(...) MAVO_TRY(MAVO_CONCAT(try_result_, __COUNTER__), __VA_ARGS__)

#define MAVO_TRY(result, ...)                                                                                          \
    __extension__({                                                                                                    \
        auto result = (__VA_ARGS__);                                                                                   \
        if (!result) [[unlikely]]                                                                                      \
            return std::unexpected(std::move(result).error());                                                         \
        ::mavo::detail::take_value(result);                                                                            \
    })
#define MAVO_CONCAT(a, b) MAVO_CONCAT_EXPANDED(a, b)
#define MAVO_CONCAT_EXPANDED(a, b) a##b
