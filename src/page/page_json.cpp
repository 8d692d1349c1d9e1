/*
 * Turns an analysed page and its parts into JSON objects, from single sections and actions up to
 * the whole page. Lists are built through `list_of`, which asks the thread's room for each array
 * and for what `heap_bytes` finds in each finished element. Optional parts follow one of two
 * conventions: some keys are left out when there is nothing to tell, others stay with null.
 * `page_to_json` puts the parts together and settles the room last.
 */
#include "page/page_json.h"

#include "page/page_room.h"

namespace mavo::page {

namespace {

template <class Item>
Json serialize_each(const std::vector<Item>& items, Json (*serialize)(const Item&)) {
    return list_of(items.size(), [&](size_t index) { return serialize(items[index]); });
}

// Null, `[]` and `{}` count as empty here, but a JSON string never does, not even "".
void set_unless_empty(Json& object, const char* key, Json value) {
    if (!value.empty())
        object[key] = std::move(value);
}

// A string that is present but empty is still written; only a missing one drops the key.
void set_if_present(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value)
        object[key] = *value;
}

Json serialize_node_summary(const SectionNode& section) {
    Json object;
    object["path"] = section.path;
    object["slug"] = section.slug();
    object["heading"] = value_or_null(section.heading);
    object["level"] = section.level;
    object["summary"] = section.summary();
    // Of the section's own intro alone, without the text of its children.
    object["byte_count"] = section.intro.size();
    object["child_count"] = section.children.size();
    return object;
}

/// Sections nest six deep at most.
Json serialize_section(const SectionNode& section) {
    Json object = serialize_node_summary(section);
    // The intro asks the room for itself, so `list_of` deducts that from the section's size and
    // asks only for the rest.
    object["intro"] = text_value(section.intro);
    object["children"] = serialize_each(section.children, serialize_section);
    return object;
}

Json serialize_data_attr(const DataAttr& attribute) {
    return {{"tag", attribute.tag}, {"value", attribute.value}};
}

Json serialize_linked_page(const LinkedPage& page) {
    // A link whose fetch gave no tree still has a title, the empty string.
    Json object{{"from_ref", page.from_ref}, {"url", page.url}, {"title", page.tree ? page.tree->title : ""}};
    if (page.tree) {
        set_if_present(object, "description", page.tree->description);
        object["tree"] = serialize_html_tree(*page.tree);
    }
    if (page.metadata)
        object["metadata"] = serialize_metadata(*page.metadata);
    set_unless_empty(object, "actions", serialize_action_list(page.actions));
    set_unless_empty(object, "inline_data", page.inline_data);
    // Recurses through `serialize_linked_page`, as deep as the linked pages nest.
    set_unless_empty(object, "linked_pages", serialize_linked_pages(page.linked_pages));
    set_if_present(object, "error", page.error);
    return object;
}

} // namespace

// The value's own `sizeof(Json)` is left to whoever holds it: an array counts it per slot, an
// object within its tree node. With a 16-byte `Json` and a 24-byte vector, an array of three
// numbers with capacity 4 gives 24 + 4 * 16 = 88.
size_t heap_bytes(const Json& value) {
    constexpr size_t TREE_NODE_BYTES = sizeof(Json::object_t::value_type) + 4 * sizeof(void*);
    switch (value.type()) {
    // A JSON string keeps its `std::string` on the heap, so that object counts too; a member's key
    // lies inside the tree node already.
    case Json::value_t::string: return sizeof(std::string) + heap_bytes(value.get_ref<const std::string&>());
    case Json::value_t::array: {
        const auto& items = value.get_ref<const Json::array_t&>();
        size_t bytes = sizeof(Json::array_t) + items.capacity() * sizeof(Json);
        for (const Json& item : items)
            bytes += heap_bytes(item);
        return bytes;
    }
    case Json::value_t::object: {
        size_t bytes = sizeof(Json::object_t);
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>())
            bytes += TREE_NODE_BYTES + heap_bytes(key) + heap_bytes(member);
        return bytes;
    }
    // Numbers, booleans and null lie within the value itself.
    default: return 0;
    }
}

Json text_value(const std::string& text) {
    // The one byte more is for the terminating null. Asking comes before the copy, so a refusal
    // comes before the allocation.
    if (PageRoom* const room = PageRoom::here())
        room->reserve(text.size() + 1);
    return text;
}

Json page_to_json(const AnalyzedPage& page) {
    Json object;
    object["input_url"] = page.input_url;
    object["url"] = page.url.href();
    object["title"] = page.tree.title;
    object["description"] = value_or_null(page.tree.description);
    object["metadata"] = serialize_metadata(page.metadata);
    object["tree"] = serialize_html_tree(page.tree);
    object["actions"] = serialize_action_list(page.actions);
    object["http_status"] = page.http_status;
    object["seed"] = page.seed;
    set_unless_empty(object, "inline_data", page.inline_data);
    set_unless_empty(object, "data_attrs", serialize_data_attrs(page.data_attrs));
    set_unless_empty(object, "linked_pages", serialize_linked_pages(page.linked_pages));
    // A plan that is set is written even when it is empty.
    if (page.plan)
        object["plan"] = *page.plan;
    // Only now is the whole answer allocated, so the measure sees it before the draws go back.
    if (PageRoom* const room = PageRoom::here())
        room->settle();
    return object;
}

Json serialize_html_tree(const HtmlTree& tree) {
    Json object{{"url", tree.url}, {"title", tree.title}, {"description", value_or_null(tree.description)}};
    object["root"] = serialize_section(tree.root);
    return object;
}

Json serialize_node_summaries(const std::vector<SectionNode>& sections) {
    return serialize_each(sections, serialize_node_summary);
}

Json serialize_action(const ActionEntry& action) {
    Json object;
    object["ref"] = action.ref;
    object["role"] = action.role;
    object["tag"] = action.tag;
    object["section"] = action.section;
    set_if_present(object, "name", action.name);
    set_unless_empty(object, "attrs", action.attrs);
    return object;
}

Json serialize_action_list(const ActionList& actions) {
    return serialize_each(actions, serialize_action);
}

Json serialize_metadata(const PageMetadata& metadata) {
    // Starts as an object, since a default `Json` would stay null when no key is set.
    Json object = Json::object();
    set_unless_empty(object, "jsonld", metadata.jsonld);
    set_unless_empty(object, "opengraph", metadata.opengraph);
    set_unless_empty(object, "twitter", metadata.twitter);
    set_unless_empty(object, "meta", metadata.meta);
    set_unless_empty(object, "icons", metadata.icons);
    set_if_present(object, "canonical", metadata.canonical);
    set_if_present(object, "lang", metadata.lang);
    return object;
}

Json serialize_data_attrs(const DataAttrs& groups) {
    Json object = Json::object();
    for (const auto& [name, attributes] : groups)
        object[name] = serialize_each(attributes, serialize_data_attr);
    return object;
}

Json serialize_linked_pages(const std::vector<LinkedPage>& pages) {
    return serialize_each(pages, serialize_linked_page);
}

} // namespace mavo::page
