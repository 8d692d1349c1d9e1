#pragma once

#include "html/node.h"
#include "js/runtime.h"

#include <optional>
#include <span>
#include <string_view>

// Per-node state that pages can see: objects on the global `document`, each a map from a node's key (`node_id_key`)
// to its entry. They are read afresh on every use, since a page may replace them. Those made here have no prototype,
// so that what a page puts on Object.prototype is no entry.
namespace mavo::web::dom {

inline constexpr std::string_view NODE_LISTENERS = "__nodeListeners";
inline constexpr std::string_view NODE_IDL_STATE = "__nodeIdlState";
inline constexpr std::string_view SHADOW_ROOTS = "__shadowRoots";
inline constexpr std::string_view SHADOW_HOSTS = "__shadowHosts";

/// None when there is no `document`, no table or no entry. A value there that is no object is a TypeError.
js::Result<std::optional<js::Object>> find_side_table_entry(js::Runtime& runtime, std::string_view table,
                                                            std::string_view key);

/// Creates the table when it is missing. Fails when there is no `document` object.
js::Result<> set_side_table_entry(js::Runtime& runtime, std::string_view table, std::string_view key,
                                  const js::Value& entry);

/// Deletes the entries of these nodes. A missing `document` or table deletes nothing, and a deletion that fails is
/// passed over.
js::Result<> delete_side_table_entries(js::Runtime& runtime, std::string_view table,
                                       std::span<const html::NodeId> nodes);

} // namespace mavo::web::dom
