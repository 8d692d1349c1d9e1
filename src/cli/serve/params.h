#pragma once

#include "base/json.h"
#include "base/memory_account.h"
#include "base/result.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One decoder for every parameter record of the server: a record is a table of fields, and `params` is either an
// object by key or an array by position.
namespace mavo::cli::serve {

enum class FieldKind {
    String,
    /// `null` or absent: not given.
    OptionalString,
    OptionalBool,
    U8,
    OptionalU64,
    OptionalUsize,
    /// Absent: empty; `null` is refused.
    StringList,
    /// Any value, kept as it is.
    OptionalJson,
    /// A `LocatorParams` record.
    OptionalLocator,
};

struct Field {
    std::string_view key;
    FieldKind kind;
    bool required = false;
    /// A second key for the same field.
    std::string_view alias = {};
};

struct Record {
    /// As the messages name it, such as "struct OpenParams".
    std::string_view name;
    std::span<const Field> fields;
};

/// The checked values of a record, by field position. A field not given holds none.
class Params {
public:
    explicit Params(std::vector<std::optional<Json>> values) : values_(std::move(values)) {}

    bool has(size_t field) const { return values_[field].has_value(); }
    const Json& json(size_t field) const { return *values_[field]; }
    std::string string(size_t field, std::string_view fallback = "") const;
    std::optional<std::string> optional_string(size_t field) const;
    std::optional<uint64_t> optional_u64(size_t field) const;
    std::vector<std::string> strings(size_t field) const;
    /// The value of the field, which it no longer holds; null when it was not given.
    Json take(size_t field);

private:
    std::vector<std::optional<Json>> values_;
};

/// Fails with the decoder's message, such as "missing field `url`" or "invalid type: null, expected struct LsParams".
/// The values are taken from `params`, so that a long one is not copied.
Result<Params> decode_params(const Record& record, Json params);

/// What the values of a request line may hold, for a line of that size: as for an artifact, a small multiple of it,
/// and room enough for any small one.
constexpr size_t request_memory_limit(size_t line_size) {
    return (size_t{128} << 20) + 3 * line_size;
}

/// What the answer to a request line may make of its values at most, in copies of the line: the names that it takes
/// out of the parameters, the message that quotes one, formatted in a buffer that grows by half again, and the
/// response line, with what the allocator leaves of each beside the next.
inline constexpr size_t ANSWER_COPIES = 8;

/// The request line itself, its keys taken in the order written: a key written twice is refused, and every message
/// ends with " at line L column C", as the reader's own do. A line whose values would hold more than
/// `request_memory_limit` allows is refused with the reader's "too large" before they are made. So is a long line
/// whose values and answer the process's memory account has no room for; where it has, `room` keeps that room until
/// the answer is written.
Result<Params> decode_request(std::string_view line, std::optional<MemoryAccount::Reservation>& room);

/// How a message shows a refused value: "null", "integer `5`", "string \"x\"", "sequence", "map", ...
std::string describe_found(const Json& value);

extern const Record REQUEST, OPEN_PARAMS, LS_PARAMS, CAT_PARAMS, FIND_PARAMS, CLOSE_PARAMS, CLICK_PARAMS, FILL_PARAMS,
    SUBMIT_PARAMS, EVAL_PARAMS, NAVIGATE_PARAMS, READ_PARAMS, WAIT_PARAMS, SEARCH_PARAMS, LOCATOR_PARAMS;

} // namespace mavo::cli::serve
