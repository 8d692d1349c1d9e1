#pragma once

#include "js/memory_charge.h"
#include "js/runtime.h"

// The listener store. It is plain script data, which pages can read and change, so every operation reads it afresh.
//
// A listener map is an object with an array for each event type. The array holds a record {callback, capture, once,
// passive} for each listener, in the order of registration. The callback and `capture` together identify a listener.
namespace mavo::web {

/// In a node's listener map, the node object through which its first listener was added. No event type collides with
/// it.
inline constexpr std::string_view OWNER_PROPERTY = "__owner";

/// Empty for a target that has never had a listener.
using ListenerMap = std::optional<js::Object>;

struct ListenerOptions {
    bool capture = false;
    bool once = false;
    /// Stored, and without effect.
    bool passive = false;
};

/// Reads the third argument of `addEventListener` and `removeEventListener`.
js::Result<ListenerOptions> read_listener_options(const std::optional<js::Value>& options);

/// Does nothing when the listener is there already.
js::Result<> add_listener_record(const js::Value& map, std::string_view type, const js::Value& callback,
                                 ListenerOptions options);

/// Replaces the type's array with a new one, so that whoever holds the old sees no change.
js::Result<> remove_listener_record(const js::Value& map, std::string_view type, const js::Value& callback,
                                    bool capture);

/// The map of the node whose key in the side tables of `document` is `node_key`, from `document.__nodeListeners`.
/// Empty when the document, the table or the entry is missing; it creates nothing.
js::Result<ListenerMap> document_node_listeners_map(js::Runtime& runtime, std::string_view node_key);

struct Listener {
    js::Value record;
    js::Value callback;
    bool capture;
    bool once;
};

/// The listeners of one type at one moment.
struct ListenerSnapshot {
    std::vector<Listener> listeners;
    js::MemoryCharge charge;
};

js::Result<ListenerSnapshot> snapshot_listeners(const js::Value& map, std::string_view type);

/// Removes a once-listener that is about to be called. False when a nested dispatch has done so since the snapshot,
/// and so has called it already.
js::Result<bool> claim_once_listener(const js::Value& map, std::string_view type, const Listener& listener);

} // namespace mavo::web
