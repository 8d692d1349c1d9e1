/*
 * Turns JSON values into typed fields and words the failures. Scalars are checked for kind and
 * range, the walkers over elements and members hand each child to a callback, and a record goes
 * through a reader that is offered one child at a time and asked at the end what is lacking. That
 * reader serves both parsed values and raw text, where the position is added to its message.
 * Decoding stops at the first failure, and targets filled before it keep their new values.
 */
#include "base/json_decoder.h"

#include "base/json.h"
#include "base/text.h"
#include "base/url.h"

namespace mavo {

namespace {

// Used where an array is too long: "invalid length 3, expected fewer elements in array".
constexpr std::string_view FEWER_ELEMENTS = "fewer elements in array";

// Scalars are quoted by value, as in "boolean `true`", but arrays and objects are named only by
// kind, which keeps a nested document out of the message.
std::string describe(const Json& value) {
    if (value.is_null())
        return "null";
    if (value.is_structured())
        return value.is_array() ? "sequence" : "map";
    if (value.is_string())
        return "string " + to_compact_json(value);
    const char* kind = value.is_boolean() ? "boolean" : value.is_number_float() ? "floating point" : "integer";
    return fmt::format("{} `{}`", kind, to_compact_json(value));
}

// Gives "expected `a`", "expected `a` or `b`" or "expected one of `a`, `b`, `c`". The separators
// carry the inner backticks and the format string the outer pair.
std::string describe_choices(JsonNames names) {
    const std::string list = join(names, names.size() == 2 ? "` or `" : "`, `");
    return fmt::format("expected {}`{}`", names.size() > 2 ? "one of " : "", list);
}

std::string count_elements(size_t count) {
    return fmt::format("{} element{}", count, count == 1 ? "" : "s");
}

std::unexpected<Error> invalid_value(const Json& found, std::string_view expected) {
    return fail("invalid value: {}, expected {}", describe(found), expected);
}

std::unexpected<Error> missing_field(std::string_view key) {
    return fail("missing field `{}`", key);
}

// nlohmann keeps signed and unsigned integers as separate kinds, and a 5 made from an int is a
// signed one, so both kinds have to pass.
bool is_natural_number(const Json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
}

template <class Integer>
Result<> decode_unsigned(const Json& value, Integer& number, std::string_view name) {
    if (!value.is_number_integer())
        return invalid_type(value, name);
    // The sign is tested first, because -1 read as a uint64_t would be the largest value and pass
    // as a u64. For a u8, 255 fits and 256 is an invalid value, while 1.0 has already failed as an
    // invalid type.
    if (!is_natural_number(value) || value.get<uint64_t>() > std::numeric_limits<Integer>::max())
        return invalid_value(value, name);
    number = value.get<Integer>();
    return {};
}

// The result is a position in `names`, so reordering that list changes what callers get for the
// same text.
Result<size_t> find_variant(std::string_view name, JsonNames names) {
    const auto found = std::ranges::find(names, name);
    if (found == names.end())
        return fail("unknown variant `{}`, {}", escape_control_characters(name), describe_choices(names));
    return found - names.begin();
}

/// Fills the fields of one record from its members or its elements, which come one at a time.
class RecordReader {
public:
    // Only references are kept: the form and the fields have to outlive the reader.
    RecordReader(const RecordForm& form, const std::vector<JsonField>& fields)
        : form_(form), fields_(fields), filled_(fields.size()) {}

    Result<> read_member(std::string_view key, const Json& value) {
        // An empty optional equals no key, so a form without a tag skips nothing here. The same
        // holds for a field without an alias below.
        if (key == form_.tag_key)
            return {};
        for (size_t index = 0; index < fields_.size(); ++index) {
            // A key and its alias fill the same slot, so an object that holds both fails as a
            // duplicate, reported under the main key.
            if (key == fields_[index].key || key == fields_[index].alias)
                return read_field(index, value);
        }
        return form_.unknown_keys == UnknownKeys::Refuse ? unknown_field(key) : Result<>();
    }

    Result<> read_element(const Json& value) {
        // Surplus elements are counted though not read, so that `finish` can report them. With a
        // tag, position 0 is the tag and position 1 is the first field.
        const size_t position = elements_++;
        if (position < tag_elements() || position - tag_elements() >= fields_.size())
            return {};
        return read_field(position - tag_elements(), value);
    }

    /// Reports what is lacking or left over, once all of `record` has been offered.
    Result<> finish(const Json& record) const {
        if (!record.is_structured())
            return invalid_type(record, form_.name);
        for (size_t index = 0; index < fields_.size(); ++index) {
            if (filled_[index] || !fields_[index].required)
                continue;
            if (record.is_object())
                return missing_field(fields_[index].key);
            // The index leaves out the tag. One element for two required fields of "struct Cost"
            // gives "invalid length 1, expected struct Cost with 2 elements".
            return invalid_length(index, fmt::format("{} with {}", form_.name, count_elements(fields_.size())));
        }
        // Only `read_element` raises the count, so an object with its required fields filled ends
        // here.
        if (elements_ <= fields_.size() + tag_elements())
            return {};
        // The tag is taken off the reported length: with two fields, a tagged array of four
        // elements has length 3.
        if (form_.tag_key)
            return invalid_length(elements_ - 1, count_elements(fields_.size()) + " in sequence");
        return invalid_length(elements_, FEWER_ELEMENTS);
    }

private:
    size_t tag_elements() const { return form_.tag_key ? 1 : 0; }

    Result<> read_field(size_t index, const Json& value) {
        // Reached through an alias, or through an outline, which keeps repeated keys.
        if (filled_[index])
            return fail("duplicate field `{}`", fields_[index].key);
        filled_[index] = true;
        return fields_[index].read(value);
    }

    Result<> unknown_field(std::string_view key) const {
        std::vector<std::string_view> keys;
        keys.reserve(fields_.size());
        for (const JsonField& field : fields_)
            keys.push_back(field.key);
        return fail("unknown field `{}`, {}", escape_control_characters(key),
                    keys.empty() ? "there are no fields" : describe_choices(keys));
    }

    const RecordForm& form_;
    const std::vector<JsonField>& fields_;
    std::vector<bool> filled_;
    size_t elements_ = 0;
};

} // namespace

bool detail::is_null(const Json& value) {
    return value.is_null();
}

std::unexpected<Error> invalid_type(const Json& found, std::string_view expected) {
    return fail("invalid type: {}, expected {}", describe(found), expected);
}

std::unexpected<Error> invalid_length(size_t length, std::string_view expected) {
    return fail("invalid length {}, expected {}", length, expected);
}

Result<> decode_json(const Json& value, std::string& text) {
    if (!value.is_string())
        return invalid_type(value, "a string");
    text = value.get_ref<const std::string&>();
    return {};
}

Result<> decode_json(const Json& value, bool& flag) {
    if (!value.is_boolean())
        return invalid_type(value, "a boolean");
    flag = value.get<bool>();
    return {};
}

Result<> decode_json(const Json& value, uint8_t& number) {
    return decode_unsigned(value, number, "u8");
}

Result<> decode_json(const Json& value, uint16_t& number) {
    return decode_unsigned(value, number, "u16");
}

Result<> decode_json(const Json& value, uint64_t& number) {
    return decode_unsigned(value, number, "u64");
}

Result<> decode_json(const Json& value, Json& copy) {
    copy = value;
    return {};
}

Result<Url> decode_url(const Json& value) {
    if (!value.is_string())
        return invalid_type(value, "a string representing an URL");
    auto url = Url::parse(value.get_ref<const std::string&>());
    if (!url)
        return fail("{}: {}", url.error().message, to_compact_json(value));
    return url;
}

JsonField size_field(std::string_view key, std::optional<size_t>& target) {
    return {key, false, [&target](const Json& value) {
                // Null clears the target and succeeds. Anything else is decoded into a fresh zero,
                // so after a failure the target holds 0, not none. The target is captured by
                // reference and has to outlive the field.
                target.reset();
                return value.is_null() ? Result<>() : decode_unsigned(value, target.emplace(), "usize");
            }};
}

Result<> decode_elements(const Json& value, const JsonReader& read) {
    if (!value.is_array())
        return invalid_type(value, "a sequence");
    for (const Json& element : value)
        TRY(read(element));
    return {};
}

Result<> decode_members(const Json& value, const std::function<Result<>(const std::string&, const Json&)>& read) {
    if (!value.is_object())
        return invalid_type(value, "a map");
    for (const auto& [key, member] : value.get_ref<const Json::object_t&>())
        TRY(read(key, member));
    return {};
}

Result<> decode_pair(const Json& value, const JsonReader& read_first, const JsonReader& read_second) {
    constexpr std::string_view NAME = "a tuple of size 2";
    if (!value.is_array())
        return invalid_type(value, NAME);
    // The length is checked along the way, which settles the failure reported: an array of one has
    // its element read before it fails with length 1, and an array of three fails only after both
    // readers have succeeded.
    for (size_t index = 0; index < 2; ++index) {
        if (index == value.size())
            return invalid_length(index, NAME);
        TRY((index == 0 ? read_first : read_second)(value[index]));
    }
    return value.size() > 2 ? invalid_length(value.size(), FEWER_ELEMENTS) : Result<>();
}

Result<> decode_record(const Json& value, const RecordForm& form, const std::vector<JsonField>& fields) {
    RecordReader reader(form, fields);
    if (value.is_object())
        TRY(decode_members(value, std::bind_front(&RecordReader::read_member, &reader)));
    else if (value.is_array())
        TRY(decode_elements(value, std::bind_front(&RecordReader::read_element, &reader)));
    // A scalar was offered to neither callback above; this call refuses it by its kind.
    return reader.finish(value);
}

Result<> decode_record_text(std::string_view text, const RecordForm& form, const std::vector<JsonField>& fields) {
    // The whole text is parsed before a field is read, so a syntax error near its end is reported
    // ahead of a wrong field near its start.
    const JsonOutline outline = TRY(parse_json_outline(text));
    RecordReader reader(form, fields);
    for (const auto& [key, value, end] : outline.items) {
        // `end` puts the reported position just after the value that failed, not at its key.
        if (auto read = outline.shell.is_object() ? reader.read_member(key, value) : reader.read_element(value); !read)
            return fail_in_json(read.error().message, text.substr(0, end));
    }
    // The shell has lost its items, but `finish` needs only its kind, and a scalar is still whole
    // there to be described. Trimming keeps the position at the end of the value instead of after
    // a final line feed.
    if (auto finished = reader.finish(outline.shell); !finished)
        return fail_in_json(finished.error().message, trim_end(text));
    return {};
}

Result<size_t> decode_tag(const Json& value, const TagForm& form, JsonNames tags) {
    if (!value.is_structured())
        return invalid_type(value, fmt::format("internally tagged enum {}", form.name));
    // An empty array has no first element and no members, so it is reported as a missing field.
    const Json* tag = value.is_array() && !value.empty() ? &value.front() : find_member(value, form.key);
    if (!tag)
        return missing_field(form.key);
    if (tag->is_string())
        return find_variant(tag->get_ref<const std::string&>(), tags);
    // A negative number is no position and fails as an invalid type, even where positions are
    // accepted.
    if (!form.accepts_position || !is_natural_number(*tag))
        return invalid_type(*tag, "variant identifier");
    // With two tags, 1 selects the second and 2 is out of range.
    if (tag->get<uint64_t>() >= tags.size())
        return invalid_value(*tag, fmt::format("variant index 0 <= i < {}", tags.size()));
    return tag->get<size_t>();
}

Result<size_t> decode_enumerator(const Json& value, JsonNames names, bool accepts_empty_object) {
    if (value.is_string())
        return find_variant(value.get_ref<const std::string&>(), names);
    if (!value.is_object())
        return invalid_type(value, "string or map");
    // This also refuses the empty object, so the key and value taken below exist.
    if (value.size() != 1)
        return invalid_value(value, "map with a single key");
    const size_t index = TRY(find_variant(value.begin().key(), names));
    const Json& content = value.front();
    // For a name `a`, `{"a": null}` means the same as `"a"`. `{"a": {}}` does so only if the
    // caller asked for it, and `{"a": 1}` is an invalid type.
    if (content.is_null() || (accepts_empty_object && content.is_object() && content.empty()))
        return index;
    return invalid_type(content, "unit");
}

} // namespace mavo
