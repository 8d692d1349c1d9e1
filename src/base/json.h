#pragma once

#include "base/json_fwd.h"
#include "base/result.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading and writing JSON. The values are nlohmann's, but its `parse` and `dump` are never called: hashes depend on
// the exact bytes written here, and the reader's messages and limits are part of the interface.
namespace mavo {

class Blake3;

/// Arrays and objects nested this deep are refused, unless the caller names another limit.
inline constexpr size_t DEFAULT_JSON_DEPTH_LIMIT = 128;

/// Reads one value with nothing but white space around it. Integers that fit 64 bits stay integers, and of two equal
/// keys the last wins. The message of a failure ends with " at line L column C".
Result<Json> parse_json(std::string_view text, size_t depth_limit = DEFAULT_JSON_DEPTH_LIMIT);

inline constexpr size_t NO_JSON_MEMORY_LIMIT = SIZE_MAX;

/// The same, for documents that are signed or trusted: a key given twice in any object fails with "duplicate field
/// `KEY`", so that no reader can take one copy of it where the signer's took the other. A document whose values would
/// hold more than `memory_limit` bytes fails with "too large", before any of them is made.
Result<Json> parse_json_with_unique_keys(std::string_view text, size_t depth_limit = DEFAULT_JSON_DEPTH_LIMIT,
                                         size_t memory_limit = NO_JSON_MEMORY_LIMIT);

/// The same as `parse_json`, but objects keep every member in the order written, repeated keys included.
Result<OrderedJson> parse_json_as_written(std::string_view text, size_t depth_limit = DEFAULT_JSON_DEPTH_LIMIT);

/// A value whose outermost array or object has been taken apart.
struct JsonOutline {
    struct Item {
        /// Empty in an array.
        std::string key;
        Json value;
        /// The bytes of the text up to the end of the value.
        size_t end;
    };

    /// That array or object, empty; a value of another kind is left whole.
    Json shell;
    /// In the order written, repeated keys included.
    std::vector<Item> items;
};

/// A text whose values would hold more than `memory_limit` bytes fails as `parse_json_with_unique_keys` does.
Result<JsonOutline> parse_json_outline(std::string_view text, size_t memory_limit = NO_JSON_MEMORY_LIMIT);
/// What the values of that outline would hold, weighed without making any of them; it fails as `parse_json_outline`
/// does, so that a text weighed within a limit may be parsed with none.
Result<size_t> weigh_json_outline(std::string_view text, size_t memory_limit = NO_JSON_MEMORY_LIMIT);

/// A failure found after `read`, the start of a JSON text: `reason` and " at line L column C".
std::unexpected<Error> fail_in_json(std::string_view reason, std::string_view read);

/// `parse_json` for callers who pass over what is not JSON.
std::optional<Json> try_parse_json(std::string_view text);

struct JsonPrefix {
    std::optional<Json> value;
    /// The bytes that the value takes up or, without one, the bytes read before giving up.
    size_t size = 0;
};

/// Reads the value that `text` starts with, and looks no further than its end or the first mistake.
JsonPrefix parse_json_prefix(std::string_view text, size_t depth_limit = DEFAULT_JSON_DEPTH_LIMIT);

/// One line without spaces. A double keeps a fraction or an exponent, so that it reads back as a double.
std::string to_compact_json(const Json& value);
std::string to_compact_json(const OrderedJson& value);
/// The same, written at the end of `out`, so that a long text is not copied to be put after another.
void append_compact_json(std::string& out, const Json& value);
/// The same, handed to `sink` as it is written, in pieces of some 64 KiB, so that a long text is never held whole.
void write_compact_json(const Json& value, const JsonSink& sink);

/// Indented by two spaces, without a final line feed.
std::string to_pretty_json(const Json& value);
std::string to_pretty_json(const OrderedJson& value);
/// The same, handed to `sink` as it is written.
void write_pretty_json(const Json& value, const JsonSink& sink);
void write_pretty_json(const OrderedJson& value, const JsonSink& sink);

using JsonKeys = std::initializer_list<std::string_view>;

/// The canonical form of RFC 8785, without the top-level members named in `skipped`. Every number is written as the
/// double nearest to it.
std::string to_canonical_json(const Json& value, JsonKeys skipped = {});

/// Feeds the same bytes to a hasher without holding them all.
void hash_canonical_json(Blake3& hasher, const Json& value, JsonKeys skipped = {});

/// Adds a member at the end of a record, even if it already has one of that name.
void append_member(OrderedJson& object, std::string key, OrderedJson value);

/// The member of an object; null when there is none, or when `value` is no object.
const Json* find_member(const Json& value, std::string_view key);

/// The same for a member that must be a string.
const std::string* find_string(const Json& value, std::string_view key);

/// Equality under which an integer never equals a double: 1 and 1.0 differ, as they do in writing.
bool is_same_json(const Json& a, const Json& b);

template <class T>
Json value_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json();
}

} // namespace mavo
