/*
 * Reads a form snapshot from JSON and builds the HTTP request that submits it.
 * `parse_form_snapshot` looks for repeated keys in the text as written, then decodes it through
 * the `decode_json` overloads. `build_form_request` resolves the action and puts the entries in
 * the query or, for POST, in a body whose encoding `post_body` picks. It does not look at
 * `matched` or `default_prevented`, so callers must test them first.
 */
#include "web/api/form_request.h"

#include "base/ascii.h"
#include "base/json.h"
#include "base/json_decoder.h"
#include "base/percent_encoding.h"
#include "base/text.h"
#include "web/api/multipart.h"

#include <set>

namespace mavo::web {

namespace {

// Fixed, not random: the boundary is part of the body, and a recorded submission is looked up by
// its body.
constexpr std::string_view FORM_BOUNDARY = "----mavo-multipart-boundary-d6b7e6c5f48e";
constexpr RecordForm SNAPSHOT_FORM = {"struct FormSnapshot"};

struct FormRequestBody {
    std::string content_type;
    std::string bytes;
};

// Only `matched` is required, so `{"matched": false}` is a complete snapshot. The reference is
// mutable because decoding writes through these fields.
std::vector<JsonField> fields_of(FormSnapshot& snapshot) {
    return {required_field("matched", snapshot.matched),
            defaulted_field("default_prevented", snapshot.default_prevented),
            defaulted_field("method", snapshot.method),
            defaulted_field("action", snapshot.action),
            defaulted_field("enctype", snapshot.enctype),
            defaulted_field("entries", snapshot.entries),
            defaulted_field("accept_charset", snapshot.accept_charset)};
}

bool is_file(const FormEntry& entry) {
    return entry.kind == "file";
}

/// The text that stands for the entry: its value, or the name of its file.
std::string_view text_of(const FormEntry& entry) {
    if (!is_file(entry))
        return entry.value;
    // A file entry without a filename stands for empty text; its `value` is not used.
    return entry.filename ? *entry.filename : std::string_view();
}

std::string urlencode_form_entries(std::span<const FormEntry> entries) {
    FormPairs pairs;
    for (const FormEntry& entry : entries)
        pairs.emplace_back(entry.name, text_of(entry));
    return serialize_form_urlencoded(pairs);
}

FormRequestBody plain_text_body(std::span<const FormEntry> entries) {
    std::string text;
    // Every entry ends its line, the last one too: `a` with `1` and a file `f` named `x.txt` give
    // `a=1\r\nf=x.txt\r\n`.
    for (const FormEntry& entry : entries)
        text.append(entry.name).append("=").append(text_of(entry)).append("\r\n");
    return {"text/plain", std::move(text)};
}

FormRequestBody multipart_body(std::span<const FormEntry> entries) {
    std::vector<MultipartPart> parts;
    for (const FormEntry& entry : entries) {
        // The empty second member is the part's content, since the snapshot has only the file's
        // name and type.
        if (is_file(entry))
            parts.push_back(
                {entry.name, "", text_of(entry), entry.content_type ? *entry.content_type : DEFAULT_FILE_TYPE});
        else
            parts.push_back({entry.name, entry.value});
    }
    auto [content_type, bytes] = encode_multipart(parts, FORM_BOUNDARY);
    return {std::move(content_type), std::move(bytes)};
}

/// Both records are objects: an array in the place of one, which typed records may otherwise be, is refused.
Result<> decode_object(const Json& value, const RecordForm& form, const std::vector<JsonField>& fields) {
    if (!value.is_object())
        return invalid_type(value, form.name);
    return decode_record(value, form, fields);
}

/// Refuses a key that occurs twice in the snapshot's object or in one of its entries, which reading the text into a
/// `Json` would let pass, keeping the last.
Result<> refuse_repeated_keys(const OrderedJson& snapshot) {
    const auto check = [](const OrderedJson& object) -> Result<> {
        std::set<std::string_view> keys;
        for (auto member = object.begin(); member != object.end(); ++member) {
            if (!keys.insert(member.key()).second)
                return fail("duplicate field `{}`", member.key());
        }
        return {};
    };
    // Anything but an object passes here and is left to `decode_object`, which reports the wrong
    // type.
    if (!snapshot.is_object())
        return {};
    TRY(check(snapshot));
    // The check above has made sure that `entries` occurs at most once, so this is the list that
    // will be decoded.
    const auto entries = snapshot.find("entries");
    if (entries == snapshot.end() || !entries->is_array())
        return {};
    for (const OrderedJson& entry : *entries) {
        if (entry.is_object())
            TRY(check(entry));
    }
    return {};
}

FormRequestBody post_body(const FormSnapshot& snapshot) {
    // Case and outer spaces do not matter, so ` Text/Plain ` selects plain text. An empty or
    // unknown value falls through to the URL-encoded form.
    const std::string enctype = ascii_lowercase(trim(snapshot.enctype));
    if (enctype == "multipart/form-data")
        return multipart_body(snapshot.entries);
    if (enctype == "text/plain")
        return plain_text_body(snapshot.entries);
    return {"application/x-www-form-urlencoded", urlencode_form_entries(snapshot.entries)};
}

} // namespace

Result<> decode_json(const Json& value, FormEntry& entry) {
    return decode_object(value, {"struct FormEntry"},
                         {required_field("name", entry.name), required_field("value", entry.value),
                          required_field("kind", entry.kind), defaulted_field("filename", entry.filename),
                          defaulted_field("content_type", entry.content_type)});
}

Result<> decode_json(const Json& value, FormSnapshot& snapshot) {
    return decode_object(value, SNAPSHOT_FORM, fields_of(snapshot));
}

Result<FormSnapshot> parse_form_snapshot(std::string_view text) {
    const OrderedJson written = TRY(parse_json_as_written(text));
    TRY(refuse_repeated_keys(written));
    return from_json<FormSnapshot>(Json(written));
}

Result<net::HttpRequest> build_form_request(const FormSnapshot& snapshot, const Url& base) {
    auto target = snapshot.action.empty() ? Result<Url>(base) : base.join(snapshot.action);
    if (!target)
        return fail("form action `{}` invalid: {}", snapshot.action, target.error().message);

    // The comparison is exact, so `post` goes this way too. The entries replace the action's own
    // query: `/s?x=1` with `q` as `a` becomes `/s?q=a`, and without entries it becomes `/s`.
    if (snapshot.method != "POST") {
        const std::string query = urlencode_form_entries(snapshot.entries);
        target->set_query(query.empty() ? std::nullopt : std::optional<std::string_view>(query));
        return net::HttpRequest{.url = target->to_string()};
    }
    auto [content_type, bytes] = post_body(snapshot);
    return net::HttpRequest{"POST", target->to_string(), {{"Content-Type", std::move(content_type)}}, std::move(bytes)};
}

} // namespace mavo::web
