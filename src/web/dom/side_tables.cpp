/*
 * Keeps entries in tables that hang off the script-visible `document`, looking up both the
 * document and the table anew in each call. Lookup and deletion go through one helper that turns a
 * missing document or table into an empty result, while storing requires the document and makes
 * the table on demand.
 */
#include "web/dom/side_tables.h"

#include "web/dom/tree.h"

namespace mavo::web::dom {

namespace {

// The outer result carries a script error, such as one thrown by a getter; the inner optional says
// only that nothing is there.
js::Result<std::optional<js::Object>> find_table(js::Runtime& runtime, std::string_view table) {
    const auto document = TRY(runtime.global().get<std::optional<js::Object>>("document"));
    if (!document)
        return std::nullopt;
    return document->get<std::optional<js::Object>>(table);
}

} // namespace

js::Result<std::optional<js::Object>> find_side_table_entry(js::Runtime& runtime, std::string_view table,
                                                            std::string_view key) {
    const auto found = TRY(find_table(runtime, table));
    if (!found)
        return std::nullopt;
    return found->get<std::optional<js::Object>>(key);
}

js::Result<> set_side_table_entry(js::Runtime& runtime, std::string_view table, std::string_view key,
                                  const js::Value& entry) {
    const auto document = TRY(runtime.global().get<js::Object>("document"));
    auto found = TRY(document.get<std::optional<js::Object>>(table));
    if (!found) {
        found.emplace(TRY(runtime.new_object(runtime.null())));
        TRY(document.define(table, *found));
    }
    return found->set(key, entry);
}

js::Result<> delete_side_table_entries(js::Runtime& runtime, std::string_view table,
                                       std::span<const html::NodeId> nodes) {
    const auto found = TRY(find_table(runtime, table));
    if (!found)
        return {};
    for (const html::NodeId node : nodes) {
        // For node 7 this removes "NodeId { value: 7 }". `attempt` absorbs a failed removal, but
        // the poll below can still end the loop, leaving later nodes' entries in place.
        TRY(runtime.attempt(found->remove(node_id_key(node))));
        TRY(runtime.poll_interrupt());
    }
    return {};
}

} // namespace mavo::web::dom
