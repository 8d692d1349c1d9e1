#pragma once

#include "base/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace mavo::artifact {

inline constexpr std::string_view FINGERPRINT_ALGORITHM = "mavo-trace-fp/v1";

/// Identifies a plan by a chain of hashes over its start URL and its actions. The last four fields derive from those
/// two. Fingerprints are read and checked here, but made elsewhere.
struct TraceFingerprint {
    std::string algorithm;
    std::string url;
    /// Hashed as they stand, whether or not they are plan actions.
    Json actions;
    std::string site_id;
    std::vector<std::string> action_ids;
    std::string trace_id;
    std::string canonical;
};

Result<> decode_json(const Json& value, TraceFingerprint& fingerprint);

enum class FingerprintCheck : uint8_t { Valid, Mismatch, WrongAlgorithm, Malformed };

/// The only way for a decoded fingerprint to be `Malformed`.
inline constexpr std::string_view MALFORMED_FINGERPRINT_REASON = "url is not parseable";

/// Recomputes the derived fields and compares.
FingerprintCheck compute_trace_fingerprint(const TraceFingerprint& fingerprint);

} // namespace mavo::artifact
