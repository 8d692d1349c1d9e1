#pragma once

#include "base/json_fwd.h"
#include "base/result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Typed records from JSON. A type becomes decodable through an overload of `decode_json` in its own namespace, which
// lists the fields in declaration order:
//
//     Result<> decode_json(const Json& value, LsParams& params) {
//         return decode_record(value, {"struct LsParams"},
//                              {required_field("page_id", params.page_id), defaulted_field("path", params.path)});
//     }
//
//     auto params = TRY(from_json<LsParams>(value));
//
// Decoding stops at the first failure, whose message is part of the interface.
namespace mavo {

class Url;

using JsonReader = std::function<Result<>(const Json&)>;

Result<> decode_json(const Json& value, std::string& text);
Result<> decode_json(const Json& value, bool& flag);
Result<> decode_json(const Json& value, uint8_t& number);
Result<> decode_json(const Json& value, uint16_t& number);
Result<> decode_json(const Json& value, uint64_t& number);
Result<> decode_json(const Json& value, Json& copy);
/// Null reads as none.
template <class T>
Result<> decode_json(const Json& value, std::optional<T>& result);
template <class T>
Result<> decode_json(const Json& value, std::vector<T>& list);
template <class T>
Result<> decode_json(const Json& value, std::map<std::string, T>& map);
/// An array of exactly two elements.
template <class First, class Second>
Result<> decode_json(const Json& value, std::pair<First, Second>& pair);

template <class T>
Result<T> from_json(const Json& value) {
    T result{};
    TRY(decode_json(value, result));
    return result;
}

/// An absolute URL.
Result<Url> decode_url(const Json& value);

template <class T>
JsonReader reader_into(T& target) {
    return [&target](const Json& value) { return decode_json(value, target); };
}

struct JsonField {
    std::string_view key;
    bool required;
    JsonReader read;
    /// A second key for the same field.
    std::optional<std::string_view> alias;
};

template <class T>
JsonField required_field(std::string_view key, T& target) {
    return {key, true, reader_into(target)};
}

/// When the field is absent, `target` keeps the value that it has.
template <class T>
JsonField defaulted_field(std::string_view key, T& target, std::optional<std::string_view> alias = {}) {
    return {key, false, reader_into(target), alias};
}

/// An optional count, which messages call "usize".
JsonField size_field(std::string_view key, std::optional<size_t>& target);

enum class UnknownKeys : uint8_t { Ignore, Refuse };

struct RecordForm {
    /// What messages call the record, such as "struct Cost".
    std::string_view name;
    UnknownKeys unknown_keys = UnknownKeys::Ignore;
    /// For one variant of a tagged record: the tag's key. That member, or an array's first element, is passed over.
    std::optional<std::string_view> tag_key;
};

/// Reads an object by key, in the order of its keys, or an array by position.
Result<> decode_record(const Json& value, const RecordForm& form, const std::vector<JsonField>& fields);

/// The same straight from JSON text: keys are taken in the order written, a repeated field is refused, and every
/// message ends with " at line L column C".
Result<> decode_record_text(std::string_view text, const RecordForm& form, const std::vector<JsonField>& fields);

using JsonNames = std::span<const std::string_view>;

struct TagForm {
    /// The name of the whole type, such as "Action".
    std::string_view name;
    std::string_view key;
    /// Whether a variant's position may stand for its tag.
    bool accepts_position = false;
};

/// Which of `tags` a tagged record carries, under its key or as an array's first element.
Result<size_t> decode_tag(const Json& value, const TagForm& form, JsonNames tags);

/// Which of `names` a plain enumeration holds: a string, or an object with that one key whose value is null or, if
/// the caller accepts that too, an empty object.
Result<size_t> decode_enumerator(const Json& value, JsonNames names, bool accepts_empty_object = false);

// For readers of other shapes.
Result<> decode_elements(const Json& value, const JsonReader& read);
Result<> decode_members(const Json& value, const std::function<Result<>(const std::string& key, const Json&)>& read);
Result<> decode_pair(const Json& value, const JsonReader& read_first, const JsonReader& read_second);
std::unexpected<Error> invalid_type(const Json& found, std::string_view expected);
std::unexpected<Error> invalid_length(size_t length, std::string_view expected);

namespace detail {
bool is_null(const Json& value);
}

template <class T>
Result<> decode_json(const Json& value, std::optional<T>& result) {
    result.reset();
    return detail::is_null(value) ? Result<>() : decode_json(value, result.emplace());
}

template <class T>
Result<> decode_json(const Json& value, std::vector<T>& list) {
    list.clear();
    return decode_elements(value, [&](const Json& element) { return decode_json(element, list.emplace_back()); });
}

template <class T>
Result<> decode_json(const Json& value, std::map<std::string, T>& map) {
    map.clear();
    return decode_members(value,
                          [&](const std::string& key, const Json& member) { return decode_json(member, map[key]); });
}

template <class First, class Second>
Result<> decode_json(const Json& value, std::pair<First, Second>& pair) {
    return decode_pair(value, reader_into(pair.first), reader_into(pair.second));
}

} // namespace mavo
