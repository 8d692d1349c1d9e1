/*
 * Decodes the JSON answers of Marginalia, SearXNG and Wikipedia into records, and turns the first
 * two into result rows. Each decoder parses the body, picks the known fields through
 * `record_fields` and reads them as optional texts or lists. Missing fields are accepted, but the
 * first value of a wrong type fails the whole answer, as `TRY` passes the error up. The row
 * functions come afterwards and cannot fail: they skip entries without a usable URL.
 */
#include "search/records.h"

#include "base/json.h"
#include "base/text.h"
#include "page/text.h"
#include "search/parse.h"

#include <array>
#include <span>

namespace mavo::search {

namespace {

using Fields = std::span<const std::string_view>;

// The names go into error messages, where an array is a "sequence" and an object a "map". The
// default covers the signed, unsigned and floating number types.
std::string_view type_name(const OrderedJson& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "number";
    }
}

/// The value of each field, or null where it is missing.
Result<std::vector<const OrderedJson*>> record_fields(const OrderedJson& value, std::string_view name, Fields fields) {
    // The pointers lead into `value` and are valid only as long as it lives.
    std::vector<const OrderedJson*> found(fields.size(), nullptr);
    // A record may also be written as an array, read by position: for the fields url, title and
    // description, ["a", "b"] gives url "a", title "b" and no description. A fourth element would
    // be an error.
    if (value.is_array()) {
        if (value.size() > fields.size())
            return fail("invalid length {}, expected struct {} with {} elements", value.size(), name, fields.size());
        for (size_t index = 0; index < value.size(); ++index)
            found[index] = &value[index];
        return found;
    }
    if (!value.is_object())
        return fail("invalid type: {}, expected struct {}", type_name(value), name);
    for (const auto& [key, member] : value.items()) {
        for (size_t index = 0; index < fields.size(); ++index) {
            if (fields[index] != key)
                continue;
            // Keys that are not asked for are ignored, even when repeated, but a second occurrence
            // of a known one fails the record.
            if (found[index])
                return fail("duplicate field `{}`", key);
            found[index] = &member;
        }
    }
    return found;
}

Result<std::optional<std::string>> optional_text(const OrderedJson* value) {
    // A missing field and an explicit null are the same here. Numbers and booleans are refused,
    // not converted to text.
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        return fail("invalid type: {}, expected a string", type_name(*value));
    return value->get<std::string>();
}

template <class Record, class Read>
Result<std::vector<Record>> list_of(const OrderedJson* value, const Read& read) {
    std::vector<Record> records;
    // Only a missing field gives the empty list. An explicit null is not an array and fails below,
    // unlike in `optional_text`.
    if (!value)
        return records;
    if (!value->is_array())
        return fail("invalid type: {}, expected a sequence", type_name(*value));
    for (const OrderedJson& element : *value)
        records.push_back(TRY(read(element)));
    return records;
}

// The keys and the member pointers must be given in the same order, since `fields[0]` goes to
// `first` and so on. That order is also the one in which the array form is read.
template <class Record, size_t N>
Result<Record> three_texts(const OrderedJson& value, std::string_view name, const std::array<std::string_view, N>& keys,
                           std::optional<std::string> Record::* first, std::optional<std::string> Record::* second,
                           std::optional<std::string> Record::* third) {
    const auto fields = TRY(record_fields(value, name, keys));
    Record record;
    record.*first = TRY(optional_text(fields[0]));
    record.*second = TRY(optional_text(fields[1]));
    record.*third = TRY(optional_text(fields[2]));
    return record;
}

Result<MarginaliaResult> read_marginalia_result(const OrderedJson& value) {
    static constexpr std::array<std::string_view, 3> KEYS = {"url", "title", "description"};
    return three_texts(value, "MarginaliaResult", KEYS, &MarginaliaResult::url, &MarginaliaResult::title,
                       &MarginaliaResult::description);
}

Result<SearxResult> read_searx_result(const OrderedJson& value) {
    // The title comes first here, whereas Marginalia's record starts with the URL; swapping keys
    // would change how the array form is read.
    static constexpr std::array<std::string_view, 3> KEYS = {"title", "url", "content"};
    return three_texts(value, "SearxResult", KEYS, &SearxResult::title, &SearxResult::url, &SearxResult::content);
}

/// `content_urls`, and within it `desktop`, each with the one field that matters.
Result<std::optional<std::string>> read_nested_page(const OrderedJson* value) {
    static constexpr std::array<std::string_view, 1> DESKTOP = {"desktop"};
    static constexpr std::array<std::string_view, 1> PAGE = {"page"};
    // Null has to be caught before `record_fields`, which would refuse it as a wrong type. The
    // same holds for the inner level, so a gap at any depth gives none.
    if (!value || value->is_null())
        return std::nullopt;
    const auto urls = TRY(record_fields(*value, "WikiContentUrls", DESKTOP));
    if (!urls[0] || urls[0]->is_null())
        return std::nullopt;
    const auto desktop = TRY(record_fields(*urls[0], "WikiDesktopUrls", PAGE));
    return optional_text(desktop[0]);
}

// The parsed value lives only during this call, so `read` must return copies of what it needs and
// no pointers into it.
template <class T>
Result<T> decode_body(std::string_view body, const std::function<Result<T>(const OrderedJson&)>& read) {
    const OrderedJson value = TRY(parse_json_as_written(body));
    return read(value);
}

Result<std::vector<const OrderedJson*>> response_fields(const OrderedJson& value, std::string_view name) {
    static constexpr std::array<std::string_view, 1> RESULTS = {"results"};
    return record_fields(value, name, RESULTS);
}

} // namespace

Result<MarginaliaResponse> decode_marginalia_response(std::string_view body) {
    return decode_body<MarginaliaResponse>(body, [](const OrderedJson& value) -> Result<MarginaliaResponse> {
        const auto fields = TRY(response_fields(value, "MarginaliaResponse"));
        return MarginaliaResponse{TRY(list_of<MarginaliaResult>(fields[0], read_marginalia_result))};
    });
}

Result<SearxResponse> decode_searx_response(std::string_view body) {
    return decode_body<SearxResponse>(body, [](const OrderedJson& value) -> Result<SearxResponse> {
        const auto fields = TRY(response_fields(value, "SearxResponse"));
        return SearxResponse{TRY(list_of<SearxResult>(fields[0], read_searx_result))};
    });
}

Result<WikiSummary> decode_wiki_summary(std::string_view body) {
    static constexpr std::array<std::string_view, 4> KEYS = {"type", "title", "extract", "content_urls"};
    return decode_body<WikiSummary>(body, [](const OrderedJson& value) -> Result<WikiSummary> {
        const auto fields = TRY(record_fields(value, "WikiSummary", KEYS));
        WikiSummary summary;
        summary.type = TRY(optional_text(fields[0]));
        summary.title = TRY(optional_text(fields[1]));
        // An absent or null text leaves its member empty, so the caller has to check each one
        // before use.
        summary.extract = TRY(optional_text(fields[2]));
        summary.desktop_url = TRY(read_nested_page(fields[3]));
        return summary;
    });
}

std::vector<SearchResult> marginalia_rows(const std::vector<MarginaliaResult>& results) {
    std::vector<SearchResult> rows;
    for (const MarginaliaResult& result : results) {
        if (!result.url)
            continue;
        const std::string_view url = trim(*result.url);
        // Other schemes and relative links are dropped. A missing title becomes an empty one and
        // the row stays, unlike in the HTML parsers, where `append_row` drops it.
        if (!url.starts_with("http://") && !url.starts_with("https://"))
            continue;
        rows.push_back({page::normalize_whitespace(result.title.value_or("")), std::string(url),
                        page::normalize_whitespace(result.description.value_or("")), SearchEngine::Marginalia});
    }
    return rows;
}

std::vector<SearchResult> searx_rows(const std::vector<SearxResult>& results) {
    std::vector<SearchResult> rows;
    for (const SearxResult& result : results) {
        // Any URL that is not blank is accepted, whatever its scheme. Title and content are passed
        // on with their whitespace as it came; only the URL is trimmed.
        if (!result.url || trim(*result.url).empty())
            continue;
        rows.push_back({result.title.value_or(""), std::string(trim(*result.url)), result.content.value_or(""),
                        SearchEngine::Searxng});
    }
    return rows;
}

} // namespace mavo::search
