/*
 * Decodes JSON requests and their parameters into slots, driven by constant tables of fields.
 * decode_request reads the outer record from text and decode_params takes a value already parsed;
 * both feed a RecordFiller item by item, which finds the slot, has decode_field check the value
 * against its kind, and at the end looks for required fields left out. The resulting Params is
 * read by a field's index in its table. Its getters convert without checking the kind again, so
 * each must suit the kind that the table declares.
 */
#include "cli/serve/params.h"

#include "base/text.h"

#include <fmt/format.h>

#include <cmath>

namespace mavo::cli::serve {

namespace {

using enum FieldKind;

// A field's place in its table is both its index in Params and its position when the parameters
// come as an array. Reordering a table, or inserting a field before its end, therefore changes
// what callers send and what the getters read.
constexpr Field REQUEST_FIELDS[] = {
    {"jsonrpc", String, true}, {"id", OptionalJson}, {"method", String, true}, {"params", OptionalJson}};
constexpr Field OPEN_FIELDS[] = {
    {"url", String, true}, {"explore_links_depth", U8}, {"link_cap", OptionalUsize}, {"inject_scripts", StringList}};
constexpr Field LS_FIELDS[] = {{"page_id", String, true}, {"path", String}};
constexpr Field CAT_FIELDS[] = {{"page_id", String, true}, {"target", String, true}};
constexpr Field FIND_FIELDS[] = {
    {"page_id", String, true}, {"role", OptionalString}, {"name_substr", OptionalString}, {"section", OptionalString}};
constexpr Field CLOSE_FIELDS[] = {{"page_id", String, true}};
constexpr Field CLICK_FIELDS[] = {{"ref", OptionalString}, {"locator", OptionalLocator}, {"page_id", OptionalString}};
constexpr Field FILL_FIELDS[] = {
    {"ref", OptionalString}, {"locator", OptionalLocator}, {"value", String, true}, {"page_id", OptionalString}};
constexpr Field SUBMIT_FIELDS[] = {{"ref", OptionalString},
                                   {"locator", OptionalLocator},
                                   {"field", OptionalJson},
                                   {"data", OptionalJson},
                                   {"page_id", OptionalString}};
constexpr Field EVAL_FIELDS[] = {{"js", String, true}, {"page_id", OptionalString}};
constexpr Field NAVIGATE_FIELDS[] = {{"url", String, true}, {"page_id", OptionalString}};
constexpr Field READ_FIELDS[] = {{"page_id", OptionalString},
                                 {"include", OptionalString},
                                 {"since", OptionalString},
                                 {"inject_scripts", StringList},
                                 {"complete", OptionalBool}};
constexpr Field WAIT_FIELDS[] = {
    {"page_id", OptionalString},     {"selector_exists", OptionalString}, {"text_contains", OptionalString},
    {"url_matches", OptionalString}, {"network_idle", OptionalBool},      {"idle_window_ms", OptionalU64},
    {"time_ms", OptionalU64},        {"timeout_ms", OptionalU64},         {"inject_scripts", StringList}};
constexpr Field SEARCH_FIELDS[] = {{"query", String, true},
                                   {"limit", OptionalUsize},
                                   {"engines", OptionalJson},
                                   {"searx_url", OptionalString},
                                   {"timeout_ms", OptionalU64}};
// The last entry answers to two spellings, "aria_label" and "aria-label". Giving both in one
// object is a duplicate field.
constexpr Field LOCATOR_FIELDS[] = {
    {"text", OptionalString}, {"selector", OptionalString}, {"aria_label", OptionalString, false, "aria-label"}};

// Concerns null, not absence: the `path` of LS_FIELDS may be left out, but an explicit null for it
// is an invalid type.
bool is_optional(FieldKind kind) {
    return kind != String && kind != U8 && kind != StringList;
}

std::unexpected<Error> invalid_type(const Json& value, std::string_view expected) {
    return fail("invalid type: {}, expected {}", describe_found(value), expected);
}

// Tells a whole number out of range from a value of another type. For a u8, 256 and -1 are each an
// "invalid value", while 1.5 and "3" are an "invalid type".
Result<> check_unsigned(const Json& value, std::string_view expected, uint64_t max) {
    if (value.is_number_unsigned() && value.get<uint64_t>() <= max)
        return {};
    if (value.is_number_integer())
        return fail("invalid value: {}, expected {}", describe_found(value), expected);
    return invalid_type(value, expected);
}

/// The value of one field, checked against its kind; none for an optional field given as `null`.
Result<std::optional<Json>> decode_field(const Field& field, Json value) {
    // Comes before the switch so that the optional kinds below need not allow for null. An
    // OptionalJson field given as null thus can't be told from one left out.
    if (value.is_null() && is_optional(field.kind))
        return std::nullopt;
    switch (field.kind) {
    case String:
    case OptionalString:
        if (!value.is_string())
            return invalid_type(value, "a string");
        break;
    case OptionalBool:
        if (!value.is_boolean())
            return invalid_type(value, "a boolean");
        break;
    case U8: TRY(check_unsigned(value, "u8", 255)); break;
    case OptionalU64: TRY(check_unsigned(value, "u64", UINT64_MAX)); break;
    case OptionalUsize: TRY(check_unsigned(value, "usize", UINT64_MAX)); break;
    case StringList:
        if (!value.is_array())
            return invalid_type(value, "a sequence");
        for (const Json& element : value) {
            if (!element.is_string())
                return invalid_type(element, "a string");
        }
        break;
    case OptionalJson: break;
    case OptionalLocator: {
        // Checked here, and kept as an object by key for the method.
        const Params locator = TRY(decode_params(LOCATOR_PARAMS, std::move(value)));
        // Keys are the tables' own, so a locator sent with "aria-label" comes out with
        // "aria_label". Members that are unknown or null are gone, and a method sees one form
        // whether the locator came as an array or an object.
        Json object = Json::object();
        for (size_t i = 0; i < LOCATOR_PARAMS.fields.size(); ++i) {
            if (locator.has(i))
                object[std::string(LOCATOR_PARAMS.fields[i].key)] = locator.json(i);
        }
        return object;
    }
    }
    return value;
}

// Gives "1 element" but "2 elements", for the message about an array that is too short.
std::string element_count(size_t count) {
    return fmt::format("{} element{}", count, count == 1 ? "" : "s");
}

std::unexpected<Error> too_long(size_t length) {
    return fail("invalid length {}, expected fewer elements in array", length);
}

/// Fills a record from the members or elements of its value, one at a time, in the order given.
class RecordFiller {
public:
    explicit RecordFiller(const Record& record)
        : record_(record), values_(record.fields.size()), filled_(record.fields.size()) {}

    /// The caller has checked that the array is no longer than the record. The value is taken, not copied: a request's
    /// values may be hundreds of megabytes.
    Result<> element(Json value) { return fill(count_++, std::move(value)); }

    Result<> member(std::string_view key, Json value) {
        const auto field = std::ranges::find_if(record_.fields, [&](const Field& each) {
            return each.key == key || (!each.alias.empty() && each.alias == key);
        });
        // A member that the record doesn't know is ignored, whatever its value.
        if (field == record_.fields.end())
            return {};
        const auto index = static_cast<size_t>(field - record_.fields.begin());
        // Looks at filled_ rather than at the value, because a field given as null is filled yet
        // holds none. A null under one spelling and a string under the other is still a duplicate.
        if (filled_[index])
            return fail("duplicate field `{}`", field->key);
        return fill(index, std::move(value));
    }

    /// After the last element or member of `shell`, an empty array or object, or the whole value otherwise.
    Result<Params> finish(const Json& shell) && {
        // Nothing was fed from such a value: a bare 5 for OPEN_PARAMS gives "invalid type: integer
        // `5`, expected struct OpenParams".
        if (!shell.is_array() && !shell.is_object())
            return invalid_type(shell, record_.name);
        // The first required field without a value decides the message. For an array its index is
        // the length reported: ["p1"] for CAT_PARAMS gives "invalid length 1, expected struct
        // CatParams with 2 elements".
        for (size_t i = 0; i < record_.fields.size(); ++i) {
            if (!record_.fields[i].required || filled_[i])
                continue;
            if (shell.is_array())
                return fail("invalid length {}, expected {} with {}", i, record_.name,
                            element_count(record_.fields.size()));
            return fail("missing field `{}`", record_.fields[i].key);
        }
        return Params(std::move(values_));
    }

private:
    Result<> fill(size_t index, Json value) {
        // An error leaves through TRY before the slot is marked, and the callers then give up the
        // whole record.
        values_[index] = TRY(decode_field(record_.fields[index], std::move(value)));
        filled_[index] = true;
        return {};
    }

    // Held by reference, so the record must outlive the filler. Those used here are globals.
    const Record& record_;
    // Both vectors run parallel to the record's fields and keep that size throughout.
    std::vector<std::optional<Json>> values_;
    std::vector<bool> filled_;
    // The slot that the next array element goes to. Members of an object don't move it.
    size_t count_ = 0;
};

} // namespace

// Words a value for an error message. Scalars are shown with their value, but arrays and objects
// by their type alone, which keeps the message short however large they are.
std::string describe_found(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        std::string text = fmt::format("{}", number);
        // Marks a float without a fraction as one: where 3.0 is formatted as "3", it becomes
        // "3.0". Text with a point or an exponent stays as it is, and so do infinities and NaN.
        if (std::isfinite(number) && text.find_first_of(".eE") == std::string::npos)
            text += ".0";
        return fmt::format("floating point `{}`", text);
    }
    case Json::value_t::string: return "string " + to_compact_json(value);
    case Json::value_t::array: return "sequence";
    default: return "map";
    }
}

Result<Params> decode_params(const Record& record, Json params) {
    RecordFiller filler(record);
    if (params.is_array()) {
        // Must come before the loop, as element() uses its count as an index without a check: a
        // third element for a record of two fields would be written past the end of the slots.
        if (params.size() > record.fields.size())
            return too_long(params.size());
        for (Json& element : params)
            TRY(filler.element(std::move(element)));
        return std::move(filler).finish(Json::array());
    }
    if (params.is_object()) {
        // The object's own order is that of its keys' bytes.
        for (auto member = params.begin(); member != params.end(); ++member)
            TRY(filler.member(member.key(), std::move(member.value())));
        // The members have been moved from, so an empty object stands for their container. All
        // that finish() needs of it is its type.
        return std::move(filler).finish(Json::object());
    }
    // Neither an array nor an object, so this always ends in the invalid type error.
    return std::move(filler).finish(params);
}

Result<Params> decode_request(std::string_view line, std::optional<MemoryAccount::Reservation>& room) {
    size_t limit = request_memory_limit(line.size());
    // A long line is weighed before any of its values are made, so that one too large for the
    // memory left is refused before it takes that memory. A shorter line is parsed under the limit
    // drawn from its length, and leaves `room` untouched.
    if (line.size() > MemoryAccount::UNWEIGHED_BUFFER) {
        const size_t values = TRY(weigh_json_outline(line, limit));
        // The reservation covers the values and a multiple of the line's length for the answer. It
        // is handed out through `room`, so it lasts as long as the caller keeps it, beyond the end
        // of this function.
        room = MemoryAccount::process().reserve(values + ANSWER_COPIES * line.size());
        if (!room) {
            return fail_in_json(fmt::format("too large: its values and its answer would take more than the {} bytes "
                                            "of memory left",
                                            MemoryAccount::process().measure().room()),
                                trim_end(line));
        }
        // Weighed once, the values are made without being weighed again.
        limit = NO_JSON_MEMORY_LIMIT;
    }
    JsonOutline outline = TRY(parse_json_outline(line, limit));
    // As in decode_params, the length is checked before the first element is fed. The error is
    // made by the same function, so that its wording agrees, and then wrapped with the line.
    if (outline.shell.is_array() && outline.items.size() > REQUEST.fields.size())
        return fail_in_json(too_long(outline.items.size()).error().message, trim_end(line));
    RecordFiller filler(REQUEST);
    for (auto& [key, value, end] : outline.items) {
        auto filled =
            outline.shell.is_array() ? filler.element(std::move(value)) : filler.member(key, std::move(value));
        // The text passed along stops at the end of the failing item, whereas errors about the
        // request as a whole pass the line without its trailing blanks.
        if (!filled)
            return fail_in_json(filled.error().message, line.substr(0, end));
    }
    // Required fields can be checked only now that every item has been fed.
    auto request = std::move(filler).finish(outline.shell);
    if (!request)
        return fail_in_json(request.error().message, trim_end(line));
    return request;
}

std::string Params::string(size_t field, std::string_view fallback) const {
    return has(field) ? json(field).get<std::string>() : std::string(fallback);
}

// Moves the value out, which spares a copy of a large one, and leaves null in its slot. A second
// take gives null, so whatever else needs the field must read it first.
Json Params::take(size_t field) {
    return has(field) ? std::exchange(*values_[field], Json()) : Json();
}

std::optional<std::string> Params::optional_string(size_t field) const {
    if (!has(field))
        return std::nullopt;
    return json(field).get<std::string>();
}

// Meant for the unsigned kinds, whose values check_unsigned has let through: a negative number
// never gets this far.
std::optional<uint64_t> Params::optional_u64(size_t field) const {
    if (!has(field))
        return std::nullopt;
    return json(field).get<uint64_t>();
}

// A list left out and an empty one give the same result.
std::vector<std::string> Params::strings(size_t field) const {
    if (!has(field))
        return {};
    return json(field).get<std::vector<std::string>>();
}

// The names are part of the error messages, after "expected", so changing one changes what clients
// are told.
const Record REQUEST{"struct Request", REQUEST_FIELDS};
const Record OPEN_PARAMS{"struct OpenParams", OPEN_FIELDS};
const Record LS_PARAMS{"struct LsParams", LS_FIELDS};
const Record CAT_PARAMS{"struct CatParams", CAT_FIELDS};
const Record FIND_PARAMS{"struct FindParams", FIND_FIELDS};
const Record CLOSE_PARAMS{"struct CloseParams", CLOSE_FIELDS};
const Record CLICK_PARAMS{"struct ClickParams", CLICK_FIELDS};
const Record FILL_PARAMS{"struct FillParams", FILL_FIELDS};
const Record SUBMIT_PARAMS{"struct SubmitParams", SUBMIT_FIELDS};
const Record EVAL_PARAMS{"struct EvalParams", EVAL_FIELDS};
const Record NAVIGATE_PARAMS{"struct NavigateParams", NAVIGATE_FIELDS};
const Record READ_PARAMS{"struct ReadParams", READ_FIELDS};
const Record WAIT_PARAMS{"struct WaitParams", WAIT_FIELDS};
const Record SEARCH_PARAMS{"struct SearchParams", SEARCH_FIELDS};
// Used by decode_field itself for a nested locator, whose errors carry the names of the locator's
// fields and not that of the field that holds it.
const Record LOCATOR_PARAMS{"struct LocatorParams", LOCATOR_FIELDS};

} // namespace mavo::cli::serve
