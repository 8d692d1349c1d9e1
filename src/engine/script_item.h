#pragma once

#include "html/document.h"
#include "js/memory_charge.h"

#include <optional>
#include <string>
#include <vector>

namespace mavo::engine {

/// One script element, as it was before any script ran.
struct ScriptItem {
    enum class Kind {
        Classic,
        Module,
        /// The first one only.
        ImportMap,
        /// Data, an unknown language or a further import map.
        Skipped,
    };

    Kind kind = Kind::Skipped;
    /// As written; none when it is absent or blank.
    std::optional<std::string> src;
    /// The element's text, where that is used.
    std::string text;
};

/// In document order, leaving out the scripts that the parser marked as already started. What they hold is charged to
/// `charge` as they are collected: a page chooses how many there are, and how long.
js::Result<std::vector<ScriptItem>> collect_script_items(const html::Document& document, js::MemoryCharge& charge);

} // namespace mavo::engine
