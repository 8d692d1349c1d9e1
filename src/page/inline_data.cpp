/*
 * Gathers the JSON that a page embeds in its scripts and attributes, without running anything. One
 * function walks the script elements, sorts them by type into two lists, and fills a single object
 * in three passes: typed blocks, pushed chunks, assignments. The passes share one budget, so what
 * an earlier pass takes is gone for the later ones. The other function reads attributes under a
 * budget of its own.
 */
#include "page/inline_data.h"

#include "base/ascii.h"
#include "base/text.h"
#include "page/script_scanner.h"
#include "page/text.h"

namespace mavo::page {

namespace {

using html::Document;
using html::Name;
using html::NodeId;

bool is_javascript_type(std::string_view type) {
    return is_one_of(ascii_lowercase(type), {"", "text/javascript", "module", "application/javascript"});
}

void add_json_blocks(Json& data, const Document& document, const std::vector<NodeId>& blocks, SourceBudget& budget) {
    constexpr std::string_view BYTE_ORDER_MARK = "\uFEFF";
    size_t unnamed = 0;
    for (const NodeId block : blocks) {
        std::string text = script_text(document, block);
        if (text.starts_with(BYTE_ORDER_MARK))
            text.erase(0, BYTE_ORDER_MARK.size());
        // Charged before parsing, so text that turns out not to be JSON has still used its share.
        // A refusal skips this block alone, and later ones are still offered.
        if (!budget.take(trim(text)))
            continue;
        if (auto value = try_parse_json(trim(text))) {
            const std::string id(trimmed_attribute(document, block, Name::Id));
            // The counter moves only for a parsed block without an id: if the first such block
            // fails to parse and the second does not, the second becomes `unnamed-0`.
            data.emplace(id.empty() ? fmt::format("unnamed-{}", unnamed++) : id, std::move(*value));
        }
    }
}

/// One `{"id", "value"}` for each line of the form "id:value".
Json split_into_frames(std::string_view payload, SourceBudget& budget) {
    const std::string lines = replace_all(payload, "\r\n", "\n");
    Json frames = Json::array();
    for (const std::string_view line : split(lines, '\n')) {
        if (line.empty() || !budget.take(line))
            continue;
        // `7:[1,2]` gives the id `7` and an array. A line without a colon gets an empty id and is
        // itself the value. Text that does not parse is kept as a string, so its frame is not
        // lost.
        const auto [id, text] = split_once(line, ':').value_or(std::pair(std::string_view(""), line));
        auto value = try_parse_json(text);
        frames.push_back({{"id", id}, {"value", value ? std::move(*value) : Json(text)}});
    }
    return frames;
}

void add_pushed_payload(Json& data, const Document& document, const std::vector<NodeId>& scripts,
                        SourceBudget& budget) {
    // A line may be spread over several chunks, and the chunks over several scripts.
    std::string payload;
    for (const NodeId script : scripts)
        append_pushed_chunks(payload, script_text(document, script));
    if (Json frames = split_into_frames(payload, budget); !frames.empty())
        data.emplace("__next_f", std::move(frames));
}

/// Whether the text may be an object or an array.
bool is_collection(std::string_view text) {
    text = trim(text);
    return text.starts_with('{') || text.starts_with('[');
}

std::optional<Json> parse_collection(std::string_view text) {
    text = trim(text);
    if (!is_collection(text))
        return std::nullopt;
    auto value = try_parse_json(text);
    // `{}` and `[]` parse but carry nothing; dropping them here keeps `DataAttr::value` from being
    // empty.
    if (value && value->empty())
        value.reset();
    return value;
}

} // namespace

Json extract_inline_data(const Document& document, bool* cut) {
    // The scripts are read one at a time, as each is scanned: a copy of them all would be as large as the page.
    std::vector<NodeId> blocks;
    std::vector<NodeId> scripts;
    for (const NodeId element : document.descendant_elements(html::DOCUMENT_NODE)) {
        if (document.name(element) != Name::Script)
            continue;
        if (attribute_is(document, element, Name::Type, "application/json"))
            blocks.push_back(element);
        else if (is_javascript_type(trimmed_attribute(document, element, Name::Type)))
            scripts.push_back(element);
    }

    Json data = Json::object();
    SourceBudget budget(INLINE_DATA_CAP);
    add_json_blocks(data, document, blocks, budget);
    add_pushed_payload(data, document, scripts, budget);
    for (const NodeId script : scripts)
        add_assigned_data(data, script_text(document, script), budget);
    // Set on a cut and never cleared, so the caller must start the flag at false. One flag can
    // then gather the answers of several calls.
    if (cut && budget.cut())
        *cut = true;
    return data;
}

DataAttrs extract_data_attrs(const Document& document, bool* cut) {
    DataAttrs groups;
    SourceBudget budget(INLINE_DATA_CAP);
    for (NodeId node = 0; node < document.size(); ++node) {
        for (const html::Attribute& attribute : document.attributes(node)) {
            if (html::is_known(attribute.name))
                continue;
            const std::string_view name = document.spelling(attribute.name);
            // The budget comes last in the chain, so an attribute with another prefix, or one that
            // does not open like a collection, costs nothing.
            if (!name.starts_with("data-") || !is_collection(attribute.value) || !budget.take(attribute.value))
                continue;
            if (auto value = parse_collection(attribute.value))
                groups[std::string(name)].push_back({std::string(document.local_name(node)), std::move(*value)});
        }
    }
    if (cut && budget.cut())
        *cut = true;
    return groups;
}

} // namespace mavo::page
