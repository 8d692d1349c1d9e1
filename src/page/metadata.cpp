/*
 * Collects what a page states about itself in one walk over its elements, handing scripts, `meta`
 * and `link` elements to a helper for each kind. The helpers add to one shared record as they go,
 * so document order decides which of two equal keys stays. The language is read after the walk,
 * from the document element.
 */
#include "page/metadata.h"

#include "base/text.h"

namespace mavo::page {

namespace {

using html::Document;
using html::Name;
using html::NodeId;

std::optional<std::string> non_empty_attribute(const Document& document, NodeId element, Name name) {
    const std::string_view value = trimmed_attribute(document, element, name);
    return value.empty() ? std::nullopt : std::optional<std::string>(value);
}

void add_json_ld(PageMetadata& metadata, const Document& document, NodeId script) {
    if (!attribute_is(document, script, Name::Type, "application/ld+json"))
        return;
    if (auto value = try_parse_json(trim(script_text(document, script))))
        metadata.jsonld.push_back(std::move(*value));
}

void add_meta(PageMetadata& metadata, const Document& document, NodeId meta) {
    constexpr std::string_view OPEN_GRAPH = "og:";
    constexpr std::string_view TWITTER = "twitter:";
    const std::string_view content = trimmed_attribute(document, meta, Name::Content);
    // An element without content is dropped before its key is looked at, so it cannot claim that
    // key ahead of a later element that has content.
    if (content.empty())
        return;
    // `og:title` is stored under `title`. This test and the next are independent, so an element
    // with both a property and a name can land in two maps.
    if (const auto property = document.attribute(meta, Name::Property); property && property->starts_with(OPEN_GRAPH))
        metadata.opengraph.emplace(property->substr(OPEN_GRAPH.size()), content);
    if (const auto name = document.attribute(meta, Name::Name); name && name->starts_with(TWITTER))
        metadata.twitter.emplace(name->substr(TWITTER.size()), content);
    else if (name)
        metadata.meta.emplace(*name, content);
}

void add_icon(PageMetadata& metadata, const Document& document, NodeId link) {
    const auto is_icon = [](std::string_view word) {
        return is_one_of(word, {"icon", "shortcut-icon", "apple-touch-icon"});
    };
    // `rel` is a list of words, so `shortcut icon` matches by its second word. A link with several
    // matching words is still added once.
    if (std::ranges::none_of(split_ascii_whitespace(document.attribute(link, Name::Rel).value_or("")), is_icon))
        return;
    if (auto href = non_empty_attribute(document, link, Name::Href))
        metadata.icons.push_back(std::move(*href));
}

} // namespace

PageMetadata extract_metadata(const Document& document) {
    PageMetadata metadata;
    // Only the first canonical link counts, even when it has no address.
    bool seen_canonical = false;
    for (const NodeId element : document.descendant_elements(html::DOCUMENT_NODE)) {
        switch (document.name(element)) {
        case Name::Script: add_json_ld(metadata, document, element); break;
        case Name::Meta: add_meta(metadata, document, element); break;
        case Name::Link:
            add_icon(metadata, document, element);
            // The exchange runs only once `rel` has matched, so links of other kinds leave the
            // flag unset.
            if (attribute_is(document, element, Name::Rel, "canonical") && !std::exchange(seen_canonical, true))
                metadata.canonical = non_empty_attribute(document, element, Name::Href);
            break;
        default: break;
        }
    }
    metadata.lang = non_empty_attribute(document, document.document_element(), Name::Lang);
    return metadata;
}

} // namespace mavo::page
