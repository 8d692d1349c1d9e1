#pragma once

#include "base/text.h"
#include "html/document.h"
#include "page/text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mavo::page {

/// One interactive element.
struct ActionEntry {
    /// The value in `attrs`.
    std::optional<std::string_view> attr(std::string_view attribute) const;

    /// "@e" and the entry's index in its list.
    std::string ref;
    /// "link", "button", "textbox", "checkbox", "radio", "combobox" or "form".
    std::string role;
    std::string tag;
    /// The accessible name, which is never empty.
    std::optional<std::string> name;
    /// The path of the heading before it. The section tree leaves out some headings that count here.
    std::string section;
    /// The attributes that matter to an agent, normalised. Empty ones, such as a bare `disabled`, are left out.
    StringMap attrs;
    /// The element, in the document that the list was built from and in any other parse of the same markup.
    html::NodeId node = html::NO_NODE;
};

using ActionList = std::vector<ActionEntry>;

using mavo::heap_bytes;
/// What an entry holds beyond itself: its texts, and a node of the map for each attribute.
size_t heap_bytes(const ActionEntry& entry);

/// The most actions that one page lists. The saved pages of real sites list 3,363 at most, and a web standard served
/// as one page 100,000 and more; a page of a few megabytes could list millions.
inline constexpr size_t ACTION_CAP = 200'000;

/// The interactive elements of the body in document order, in time linear in its size however they nest, up to
/// `ACTION_CAP` of them. `cut`, when given, tells whether there were more. A `keeper`, when given, is asked for what
/// the list takes.
ActionList build_action_graph(const html::Document& document, bool* cut = nullptr, html::Keeper* keeper = nullptr);

} // namespace mavo::page
