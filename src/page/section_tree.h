#pragma once

#include "base/result.h"
#include "html/document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mavo::page {

/// A heading and what follows it, up to the next heading of its level or a higher one.
struct SectionNode {
    /// The last segment of the path, unique among the siblings; empty for the root.
    std::string_view slug() const { return std::string_view(path).substr(path.rfind('/') + 1); }
    /// One line for listings: the heading and the start of the intro.
    std::string summary() const;

    std::string path = "/";
    /// Only the root has none.
    std::optional<std::string> heading;
    /// 1 to 6, and 0 for the root.
    uint8_t level = 0;
    /// The text before the first subsection, whole.
    std::string intro;
    std::vector<SectionNode> children;
};

/// The most sections that the outline of a page holds, the root left out. The saved pages of real sites have 57 at
/// most; a page of a few megabytes could have millions.
inline constexpr size_t SECTION_CAP = 20'000;

/// The outline of a page. It leaves out `nav`, and the `header` and `footer` of the body itself.
struct HtmlTree {
    std::string url;
    std::string title;
    /// From the description `meta`, or else the first sentence of the first paragraph.
    std::optional<std::string> description;
    SectionNode root;
    /// Whether the page went on past the heading that would have begun section `SECTION_CAP + 1`: the outline ends
    /// before it, and holds no text of what follows.
    bool cut = false;
};

/// A `keeper`, when given, is asked for what the texts of the tree take.
HtmlTree build_section_tree(const html::Document& document, std::string url, html::Keeper* keeper = nullptr);

/// The section at a path such as "/" or "/pricing/enterprise". It is never null.
Result<const SectionNode*> resolve_section_path(const HtmlTree& tree, std::string_view path);

} // namespace mavo::page
