#pragma once

#include "js/class.h"
#include "js/memory_charge.h"
#include "net/http_message.h"

// The header list that page scripts build. Names are stored lower-cased and trimmed, values trimmed; a name may repeat.
namespace mavo::web {

struct Headers {
    static constexpr std::string_view CLASS_NAME = "Headers";
    static void describe(js::Class<Headers>& c);

    net::HeaderPairs entries;
    /// What the names and values take up, each entry with its share of the list.
    js::MemoryCharge charge;
};

/// One pair per distinct name, in the order of each name's first appearance, the values joined by ", ". What `fetch`
/// sends for a Headers object. The copy is no larger than what `charge` counts.
net::HeaderPairs collect_header_pairs(const net::HeaderPairs& entries);

/// Calls `callback(first, second, object)` with an undefined receiver.
js::Result<> invoke_pair_callback(const js::Value& callback, std::string_view first, std::string_view second,
                                  const js::Value& object);

} // namespace mavo::web
