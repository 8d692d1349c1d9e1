#pragma once

#include "base/text.h"
#include "page/page.h"
#include "page/page_room.h"

// The JSON forms of the page model. Each has the same form alone and inside a page.
namespace mavo::page {

using mavo::heap_bytes;

/// What a value holds beyond itself: its text, an array's buffer, and a node of an object's tree for each member.
size_t heap_bytes(const Json& value);

/// A value of `text`, which is asked for before it is copied where the thread's page has a room (`PageRoom`).
Json text_value(const std::string& text);

/// The array of `make(0)` to `make(count - 1)`. Where the thread's page has a room (`PageRoom`), it is asked for the
/// array before it is made, and for each value once it is, but for the lists within it, which asked for themselves.
template <class Make>
Json list_of(size_t count, Make make) {
    PageRoom* const room = PageRoom::here();
    Json::array_t array;
    if (room)
        room->reserve(count * sizeof(Json));
    array.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        const size_t asked = room ? room->asked() : 0;
        array.push_back(make(index));
        if (room) {
            const size_t within = room->asked() - asked;
            if (const size_t bytes = heap_bytes(array.back()); bytes > within)
                room->reserve(bytes - within);
        }
    }
    return array;
}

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
