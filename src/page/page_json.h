#pragma once

#include "page/page.h"

// The JSON forms of the page model. Each has the same form alone and inside a page.
namespace mavo::page {

/// The object that `open` prints and that a plat extends.
Json page_to_json(const AnalyzedPage& page);

Json serialize_html_tree(const HtmlTree& tree);
/// The sections without their text and their children, as a listing shows them.
Json serialize_node_summaries(const std::vector<SectionNode>& sections);

Json serialize_action(const ActionEntry& action);
Json serialize_action_list(const ActionList& actions);

Json serialize_metadata(const PageMetadata& metadata);
Json serialize_data_attrs(const DataAttrs& groups);
Json serialize_linked_pages(const std::vector<LinkedPage>& pages);

} // namespace mavo::page
