/*
 * Rewrites the JSON of trace operations and their results into one fixed written form, driven by
 * constant tables that say which fields each variant has. `decode_json` picks the table,
 * `recode_tagged` finds the variant by its tag, and `recode_fields` reads the fields through their
 * codecs and appends them in table order. A codec may itself stand for another table, so nested
 * targets and lists come back through the same functions. Because `trace_hash` covers the written
 * text, moving or renaming an entry in the tables for operations changes the hash of traces that
 * use it.
 */
#include "artifact/primitive.h"

#include "base/ascii.h"
#include "base/blake3.h"
#include "base/json_decoder.h"
#include "base/text.h"

namespace mavo::artifact {

namespace {

/// Reads one value and gives its written form.
using Codec = Result<OrderedJson> (*)(const Json&);

/// What becomes of a field that is not given.
enum class Absent : uint8_t {
    // The reader is marked as required, so a missing key fails the whole record. As this is the
    // default of `Field::absent`, a table names a policy just for the fields that may be missing.
    Refused,
    // The slot is set to false before reading, and a given value replaces it.
    WrittenAsFalse,
    // The slot keeps the null it was constructed with, and that null is written.
    WrittenAsNull,
    /// So is one that is null or an empty list.
    LeftOut,
};

// One row of a table. A null `codec` marks the end of a shape's fields.
struct Field {
    std::string_view key;
    Codec codec = nullptr;
    Absent absent = Absent::Refused;
};

/// A plain record, or one variant of a tagged record under its tag.
struct Shape {
    // For a variant this is the tag's value, both matched and written. For a plain record it is
    // what messages call it, such as "struct PageEntry".
    std::string_view name;
    /// Those not needed have no codec.
    Field fields[3];
};

struct TaggedShape {
    TagForm form;
    std::span<const Shape> variants;
    /// Set when each variant holds a record of its own, named after the tag and this.
    std::string_view record_suffix;
    // Applies to the object that holds the tag, not to those nested in it: an operation refuses an
    // unknown key, while its target, made by `by_kind`, ignores one.
    UnknownKeys unknown_keys = UnknownKeys::Ignore;
};

/// Appends the fields that `value` holds to `record`.
Result<OrderedJson> recode_fields(const Json& value, const RecordForm& form, const Shape& shape, OrderedJson record) {
    // A fixed array, not a growing vector, because the readers below keep references to its
    // elements.
    OrderedJson values[std::extent_v<decltype(Shape::fields)>];
    std::vector<JsonField> readers;
    for (const Field& field : shape.fields) {
        // Stops at the first gap, so a field placed after an empty one would never be read.
        if (!field.codec)
            break;
        // The number of readers so far is this field's index, which keeps `values`, `readers` and
        // `shape.fields` in step for the loop that appends.
        OrderedJson& slot = values[readers.size()];
        if (field.absent == Absent::WrittenAsFalse)
            slot = false;
        // The captures refer to the table's entry and the array's slot, not to anything local to
        // this pass of the loop, so they still hold when `decode_record` calls the reader.
        readers.push_back({field.key, field.absent == Absent::Refused, [&](const Json& member) -> Result<> {
                               slot = TRY(field.codec(member));
                               return {};
                           }});
    }
    TRY(decode_record(value, form, readers));

    // Appending waits until all values are read, so that the order comes from the table and not
    // from the input. An absent `element` of a screenshot result-free input gives
    // `{"op":"screenshot"}`, and so does a null one; an absent `value` in a `cat` result gives
    // `{"op":"cat","value":null}`.
    for (size_t index = 0; index < readers.size(); ++index) {
        const Field& field = shape.fields[index];
        if (field.absent != Absent::LeftOut || !values[index].empty())
            append_member(record, std::string(field.key), std::move(values[index]));
    }
    return record;
}

/// What messages call a variant: "struct DiffInput" or "struct variant RmTarget::EnvScope".
std::string variant_name(const TaggedShape& shape, std::string_view tag) {
    std::string name;
    // `front` needs a word that is not empty, so a tag must not begin or end with an underscore or
    // have two in a row. "env_scope" becomes "EnvScope".
    for (const std::string_view word : split(tag, '_'))
        name.append(1, to_ascii_upper(word.front())).append(word.substr(1));
    return shape.record_suffix.empty() ? fmt::format("struct variant {}::{}", shape.form.name, name)
                                       : fmt::format("struct {}{}", name, shape.record_suffix);
}

// Handles both levels of tagging: "op" for operations and results, "kind" for what is nested in
// them.
Result<OrderedJson> recode_tagged(const Json& value, const TaggedShape& shape) {
    std::vector<std::string_view> tags;
    tags.reserve(shape.variants.size());
    for (const Shape& variant : shape.variants)
        tags.push_back(variant.name);
    // The decoded tag is an index into `tags`, which was filled in the order of `variants`, so it
    // selects the variant directly.
    const Shape& variant = shape.variants[TRY(decode_tag(value, shape.form, tags))];
    OrderedJson record;
    // The tag goes in before the fields, which puts it first in the written record wherever it
    // stood in the input.
    append_member(record, std::string(shape.form.key), variant.name);
    // No reader covers the tag's own key, so the form names it next to the rule on unknown keys.
    return recode_fields(value, {variant_name(shape, variant.name), shape.unknown_keys, shape.form.key}, variant,
                         std::move(record));
}

// Goes through `T` and back, so a value that `from_json<T>` does not take fails here and never
// reaches the record.
template <class T>
Result<OrderedJson> plain(const Json& value) {
    return OrderedJson(TRY(from_json<T>(value)));
}

// Starts from an array, not from null, so an empty list of matches is written as `[]`. One element
// that fails makes the list fail.
template <Codec ELEMENT>
Result<OrderedJson> list_of(const Json& value) {
    OrderedJson list = OrderedJson::array();
    TRY(decode_elements(value, [&](const Json& element) -> Result<> {
        list.push_back(TRY(ELEMENT(element)));
        return {};
    }));
    return list;
}

// The shape is a template argument, so that each instance is an ordinary function without state
// and fits the `Codec` pointer.
template <const Shape& SHAPE>
Result<OrderedJson> record_of(const Json& value) {
    return recode_fields(value, {SHAPE.name}, SHAPE, {});
}

template <const TaggedShape& SHAPE>
Result<OrderedJson> tagged(const Json& value) {
    return recode_tagged(value, SHAPE);
}

constexpr Codec TEXT = plain<std::string>;
constexpr Codec FLAG = plain<bool>;
constexpr Codec U64 = plain<uint64_t>;
constexpr Codec ANY = plain<Json>;
constexpr Codec BYTES = list_of<plain<uint8_t>>;
// Null is accepted and stays null. Whether it is then written or dropped is up to the field's
// `Absent` policy.
constexpr Codec OPTIONAL_TEXT = [](const Json& value) { return value.is_null() ? Result<OrderedJson>() : TEXT(value); };
constexpr Codec URL = [](const Json& value) -> Result<OrderedJson> {
    const Url url = TRY(decode_url(value));
    return OrderedJson(url.href());
};
// Writes the name out of `STORES` by its index, so any form the decoder accepts ends up as the
// plain name.
constexpr Codec ENV_STORE = [](const Json& value) -> Result<OrderedJson> {
    constexpr std::string_view STORES[] = {"cookie", "storage_local", "storage_session"};
    return OrderedJson(STORES[TRY(decode_enumerator(value, STORES, /*accepts_empty_object=*/true))]);
};

// Leaves `record_suffix` empty, so messages speak of "struct variant LsTarget::Env" and the like.
constexpr TaggedShape by_kind(std::string_view name, std::span<const Shape> variants) {
    return {{.name = name, .key = "kind", .accepts_position = true}, variants};
}

constexpr Field ELEMENT{"element", TEXT};

// The tables are built from the innermost outwards, since `tagged` and `record_of` need a table
// that is already declared.
constexpr Shape ENV_PATHS[] = {
    {"cookie", {{"name", TEXT}}},
    {"storage_local", {{"key", TEXT}}},
    {"storage_session", {{"key", TEXT}}},
};
constexpr TaggedShape ENV_PATH = by_kind("EnvPath", ENV_PATHS);
constexpr Field PATH{"path", tagged<ENV_PATH>};
constexpr Field SCOPE{"scope", ENV_STORE};

// A variant without fields, such as "page", is written as its tag alone: `{"kind":"page"}`.
constexpr Shape LS_TARGETS[] = {{"page"}, {"env", {SCOPE}}};
constexpr Shape CD_TARGETS[] = {{"url", {{"url", URL}}}, {"element", {ELEMENT}}, {"back"}, {"previous"}};
constexpr Shape CAT_TARGETS[] = {{"element", {ELEMENT, {"attr", TEXT}}}, {"env", {PATH}}};
constexpr Shape ECHO_TARGETS[] = {{"field", {ELEMENT}}, {"env", {PATH}}};
constexpr Shape RM_TARGETS[] = {{"field", {ELEMENT}}, {"env", {PATH}}, {"env_scope", {SCOPE}}};
constexpr Shape WGET_TARGETS[] = {{"url", {{"url", URL}}}, {"element", {ELEMENT}}};
constexpr Shape FIND_PREDICATES[] = {
    {"role", {{"role", TEXT}}},
    {"name_equals", {{"name", TEXT}}},
    {"name_contains", {{"substring", TEXT}}},
    {"role_and_name", {{"role", TEXT}, {"substring", TEXT}}},
};
constexpr Shape WAIT_CONDITIONS[] = {
    {"element_exists", {ELEMENT}},
    {"url_contains", {{"fragment", TEXT}}},
    {"sleep", {{"ms", U64}}},
};

constexpr TaggedShape LS_TARGET = by_kind("LsTarget", LS_TARGETS);
constexpr TaggedShape CD_TARGET = by_kind("CdTarget", CD_TARGETS);
constexpr TaggedShape CAT_TARGET = by_kind("CatTarget", CAT_TARGETS);
constexpr TaggedShape ECHO_TARGET = by_kind("EchoTarget", ECHO_TARGETS);
constexpr TaggedShape RM_TARGET = by_kind("RmTarget", RM_TARGETS);
constexpr TaggedShape WGET_TARGET = by_kind("WgetTarget", WGET_TARGETS);
constexpr TaggedShape FIND_PREDICATE = by_kind("FindPredicate", FIND_PREDICATES);
constexpr TaggedShape WAIT_CONDITION = by_kind("WaitCondition", WAIT_CONDITIONS);

// As an example, `{"pattern":"x","op":"grep"}` is written as
// `{"op":"grep","pattern":"x","ignore_case":false}`: the tag moves to the front, the flag is
// filled in and `within` is left out.
constexpr Shape INPUTS[] = {
    {"pwd"},
    {"ls", {{"target", tagged<LS_TARGET>}}},
    {"cd", {{"target", tagged<CD_TARGET>}}},
    {"cat", {{"target", tagged<CAT_TARGET>}}},
    {"find", {{"predicate", tagged<FIND_PREDICATE>}}},
    {"grep",
     {{"pattern", TEXT}, {"ignore_case", FLAG, Absent::WrittenAsFalse}, {"within", OPTIONAL_TEXT, Absent::LeftOut}}},
    {"echo", {{"value", TEXT}, {"target", tagged<ECHO_TARGET>}, {"append", FLAG, Absent::WrittenAsFalse}}},
    {"rm", {{"target", tagged<RM_TARGET>}}},
    {"click", {ELEMENT}},
    {"submit", {{"form", TEXT}}},
    {"wget", {{"target", tagged<WGET_TARGET>}}},
    {"wait", {{"condition", tagged<WAIT_CONDITION>}, {"timeout_ms", U64}}},
    {"screenshot", {{"element", OPTIONAL_TEXT, Absent::LeftOut}}},
    {"eval", {{"source", TEXT}}},
    {"diff", {{"before", TEXT}, {"after", TEXT}}},
};
constexpr TaggedShape PRIMITIVE_OP{{"PrimitiveOp", "op"}, INPUTS, "Input", UnknownKeys::Refuse};

constexpr Shape PAGE_ENTRY{"struct PageEntry", {ELEMENT, {"role", TEXT}, {"name", TEXT}}};
constexpr Shape GREP_MATCH{"struct GrepMatch", {ELEMENT, {"text", TEXT}}};
constexpr Shape DIFF_CHANGES[] = {{"added", {ELEMENT}}, {"removed", {ELEMENT}}, {"changed", {ELEMENT}}};
constexpr TaggedShape DIFF_CHANGE = by_kind("DiffChange", DIFF_CHANGES);

// The tags match those of `INPUTS`. Both lists of `ls` may be missing, which leaves `{"op":"ls"}`,
// whereas `eval` needs its `return_value`, though that may be null.
constexpr Shape OUTPUTS[] = {
    {"pwd", {{"url", URL}, {"title", TEXT}}},
    {"ls",
     {{"page_entries", list_of<record_of<PAGE_ENTRY>>, Absent::LeftOut},
      {"env_entries", list_of<TEXT>, Absent::LeftOut}}},
    {"cd", {{"url", URL}, {"content_hash", OPTIONAL_TEXT, Absent::LeftOut}}},
    {"cat", {{"value", OPTIONAL_TEXT, Absent::WrittenAsNull}}},
    {"find", {{"matches", list_of<TEXT>}}},
    {"grep", {{"matches", list_of<record_of<GREP_MATCH>>}}},
    {"echo"},
    {"rm"},
    {"click"},
    {"submit", {{"url", URL}}},
    {"wget", {{"bytes", BYTES}, {"mime", OPTIONAL_TEXT, Absent::LeftOut}}},
    {"wait", {{"waited_ms", U64}}},
    {"screenshot", {{"png_bytes", BYTES}}},
    {"eval", {{"return_value", ANY}}},
    {"diff", {{"changes", list_of<tagged<DIFF_CHANGE>>}}},
};
constexpr TaggedShape PRIMITIVE_RESULT{{"PrimitiveResult", "op"}, OUTPUTS, "Output"};

} // namespace

// `op` is assigned after decoding has succeeded, so a failure leaves it as it was.
Result<> decode_json(const Json& value, PrimitiveOp& op) {
    op.record = TRY(recode_tagged(value, PRIMITIVE_OP));
    return {};
}

Result<> decode_json(const Json& value, PrimitiveResult& result) {
    result.record = TRY(recode_tagged(value, PRIMITIVE_RESULT));
    return {};
}

// Built by hand, not through the tables, so its keys and their order must stay those of "cd" in
// `INPUTS` and "url" in `CD_TARGETS`. Otherwise the trace would hash differently once written and
// read back.
Trace open_url_trace(const Url& url) {
    return {PrimitiveOp{{{"op", "cd"}, {"target", {{"kind", "url"}, {"url", url.href()}}}}}};
}

// Must likewise keep to the order of "cd" in `OUTPUTS`.
PrimitiveResult cd_result(const Url& url, std::string_view content_hash) {
    return {{{"op", "cd"}, {"url", url.href()}, {"content_hash", content_hash}}};
}

// Feeds the array to the hasher piece by piece, without building the whole text. The separator is
// empty for the first operation and a comma from then on, so two operations hash as `[A,B]` and an
// empty trace as `[]`.
std::string trace_hash(const Trace& trace) {
    Blake3 hasher;
    hasher.update("[");
    std::string_view separator;
    for (const PrimitiveOp& op : trace)
        hasher.update(std::exchange(separator, ",")).update(to_compact_json(op.record));
    return hasher.update("]").hex();
}

} // namespace mavo::artifact
