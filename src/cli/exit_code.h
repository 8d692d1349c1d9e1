#pragma once

#include "base/result.h"

#include <concepts>

namespace mavo::cli {

/// The status of the process. It is a class so that `TRY` can return one from a verb.
class [[nodiscard]] ExitCode {
public:
    static const ExitCode Success;
    /// The work was attempted and failed.
    static const ExitCode Failure;
    /// The arguments or the input cannot be used.
    static const ExitCode Usage;

    template <std::same_as<ExitCode> Self>
    constexpr ExitCode(std::unexpected<Self> stopped) : status_(stopped.error().status_) {}

    constexpr int status() const { return status_; }
    constexpr bool operator==(const ExitCode&) const = default;

private:
    constexpr explicit ExitCode(int status) : status_(status) {}

    int status_;
};

inline constexpr ExitCode ExitCode::Success{0};
inline constexpr ExitCode ExitCode::Failure{1};
inline constexpr ExitCode ExitCode::Usage{2};

/// A value, or the status to end with after a failure that has already been reported.
template <class T = void>
using OrExit = Result<T, ExitCode>;

/// Ends a verb or one of its steps: it converts to `ExitCode` and to every `OrExit`.
using Exit = std::unexpected<ExitCode>;

} // namespace mavo::cli
