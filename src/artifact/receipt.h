#pragma once

#include "artifact/primitive.h"
#include "artifact/signature.h"

#include <optional>
#include <string>
#include <vector>

namespace mavo::artifact {

/// The name of the one canonical form that receipts are signed in.
inline constexpr std::string_view RECEIPT_CANON = "jcs/v1";

enum class ReceiptMode : uint8_t { Deterministic, Recording, Live };

std::optional<ReceiptMode> parse_receipt_mode(std::string_view name);

struct Cost {
    uint64_t bytes = 0;
    uint64_t cpu_ms = 0;
    uint64_t wall_ms = 0;
    uint64_t planner_tokens = 0;
};

/// A timestamp authority's word. It is carried and signed, but neither made nor checked.
struct TsaAnchor {
    std::string tsa_url;
    std::string hash_alg;
    std::string message_imprint_hex;
    std::string token_b64;
    std::string gen_time;
};

/// The signed record of one run of a trace.
struct Receipt {
    Trace trace;
    /// One for each operation that succeeded.
    std::vector<PrimitiveResult> results;
    /// The content hash of each page loaded.
    std::vector<std::string> pages_seen;
    std::string trace_hash;
    std::string planner_id;
    uint64_t seed = 0;
    ReceiptMode mode = ReceiptMode::Deterministic;
    Cost cost;
    /// The position of the operation that ended the run, and why it failed.
    std::optional<uint64_t> failed_at;
    std::optional<std::string> error;
    std::optional<Signature> signature;
    std::optional<TsaAnchor> tsa_anchor;
    std::optional<std::string> produced_plat_hash;
    std::optional<std::string> canon;
};

/// Checks the shape alone.
Result<Receipt> read_receipt(const Json& value);

/// The text of a receipt file: pretty, and without a final line feed.
std::string write_receipt_json(const Receipt& receipt);

/// What is signed. It comes from the record, so a file's layout and unknown keys play no part.
std::string receipt_canonical_bytes(const Receipt& receipt);

} // namespace mavo::artifact
