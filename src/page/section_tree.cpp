/*
 * Builds the outline of a parsed page in one walk over its document, and finds sections in that
 * outline by path. The walk opens a section at a heading that has text, and adds the words of the
 * text nodes that follow to the intro of that section. `Outline` settles the path and the depth of
 * the new section, and the tree grows along its last children to match. The title and the
 * description are looked up before the walk, each on its own.
 */
#include "page/section_tree.h"

#include "base/text.h"
#include "html/walk.h"
#include "html/work_budget.h"
#include "page/outline.h"
#include "page/text.h"

#include <algorithm>

namespace mavo::page {

namespace {

using html::Document;
using html::Name;
using html::NO_NODE;
using html::NodeId;

std::string find_title(const Document& document) {
    const NodeId title = document.find_first(Name::Title);
    return title == NO_NODE ? "" : element_text(document, title);
}

/// Only the first description `meta` counts, even when it is empty.
std::string declared_description(const Document& document) {
    for (const NodeId element : document.descendant_elements(html::DOCUMENT_NODE)) {
        if (document.name(element) == Name::Meta && document.attribute(element, Name::Name) == "description")
            return normalize_whitespace(document.attribute(element, Name::Content).value_or(""));
    }
    return "";
}

/// The length of the text below `node`.
size_t text_size(const Document& document, NodeId node) {
    size_t size = 0;
    for (const NodeId descendant : document.descendants(node)) {
        if (document.is_text(descendant))
            size += document.data(descendant).size();
    }
    return size;
}

// Empty when the body has no paragraph, and when the first one has no words; later paragraphs are
// not tried.
std::string first_sentence(const Document& document, html::Keeper* keeper) {
    const NodeId body = document.find_first(Name::Body);
    const NodeId paragraph = body == NO_NODE ? NO_NODE : document.find_first(Name::P, body);
    if (paragraph == NO_NODE)
        return "";
    // The paragraph's text, and its words, each in a block of its own length.
    std::string content;
    std::string text;
    if (keeper) {
        const size_t size = text_size(document, paragraph);
        // The words take no more bytes than the text they come from, since a run of white space
        // shrinks to one space, so twice the size covers both strings. Reserving them in full
        // keeps the appends below from growing either one past what the keeper was asked for.
        keeper->reserve(2 * size);
        content.reserve(size);
        text.reserve(size);
    }
    // The text nodes are joined before the words are split, so a tag inside a word does not break
    // it: `Hel<b>lo</b>` reads "Hello" here, while `element_text` would give "Hel lo".
    document.append_text_content(paragraph, content);
    append_words(text, content);
    // The first of these marks ends the sentence and stays in it: "Fast. Small." gives "Fast.",
    // and a text without a mark is given whole.
    const size_t stop = text.find_first_of(".!?");
    return stop == std::string::npos ? text : text.substr(0, stop + 1);
}

std::optional<std::string> find_description(const Document& document, html::Keeper* keeper) {
    std::string description = declared_description(document);
    // A description `meta` with empty content counts as none, so the paragraph is searched only
    // when it is needed.
    if (description.empty())
        description = first_sentence(document, keeper);
    return description.empty() ? std::nullopt : std::optional(std::move(description));
}

// A `header` or `footer` is judged by its parent: one directly in the body is dropped, while one
// inside an article keeps its text and its headings.
bool is_left_out(const Document& document, NodeId node) {
    const Name name = document.name(node);
    if (name == Name::Header || name == Name::Footer)
        return document.name(document.parent(node)) == Name::Body;
    return name == Name::Nav || is_unrendered(name);
}

/// Hangs a new section below the one that `outline` makes its parent, and returns it.
SectionNode& add_section(SectionNode& root, Outline& outline, uint8_t level, std::string heading,
                         html::WorkBudget& budget) {
    // This comes first, because the depth and the path read below must already be those of the new
    // section.
    outline.open_section(level, slugify(heading));
    SectionNode* parent = &root;
    // The open sections are the last children at their levels, so `depth - 1` steps along `back()`
    // reach the parent. At depth 1 the loop does not run and the root is the parent; at depth 3 it
    // takes two steps.
    for (size_t depth = 1; depth < outline.depth(); ++depth)
        parent = &parent->children.back();
    budget.make_room(parent->children);
    budget.reserve(outline.path().size() + heading.size());
    // This may move the siblings to a new block, so a reference returned by an earlier call can
    // dangle. The caller therefore replaces its `section` with the one returned here.
    parent->children.push_back({.path = std::string(outline.path()), .heading = std::move(heading), .level = level});
    return parent->children.back();
}

SectionNode collect_sections(const Document& document, bool& cut, html::Keeper* keeper) {
    html::WorkBudget budget(keeper);
    SectionNode root;
    SectionNode* section = &root;
    Outline outline;
    size_t count = 0;
    for (html::Walk walk(document, outline_root(document)); walk.next();) {
        const NodeId node = walk.node();
        // Only the visit on the way into a node counts; handling the one on the way out would take
        // the node twice.
        if (walk.leaving())
            continue;
        if (document.is_text(node)) {
            // The words take at most what their data does, and a space.
            budget.make_room(section->intro, document.data(node).size() + 1);
            append_words(section->intro, document.data(node));
        } else if (html::is_heading(document.name(node))) {
            // A heading without text opens no section and does not count towards the cap, so what
            // follows it stays in the current section.
            if (std::string heading = element_text(document, node); !heading.empty()) {
                // The count is compared before it goes up: counts 0 to 19,999 open a section, and
                // the next heading with text sets `cut` and ends the walk.
                if (count++ == SECTION_CAP) {
                    cut = true;
                    break;
                }
                section = &add_section(root, outline, heading_level(document.name(node)), std::move(heading), budget);
            }
            // The heading's text is already in `heading`; walking into it would add the same words
            // to the intro.
            walk.skip_subtree();
        } else if (is_left_out(document, node)) {
            walk.skip_subtree();
        }
    }
    return root;
}

} // namespace

std::string SectionNode::summary() const {
    constexpr size_t PREVIEW_CHARACTERS = 100;
    // The limit holds for the intro alone; the heading is put before it at full length.
    std::string preview = abbreviate(intro, PREVIEW_CHARACTERS);
    if (!heading)
        return preview;
    return preview.empty() ? *heading : fmt::format("{} — {}", *heading, preview);
}

HtmlTree build_section_tree(const Document& document, std::string url, html::Keeper* keeper) {
    HtmlTree tree{std::move(url), find_title(document), find_description(document, keeper)};
    tree.root = collect_sections(document, tree.cut, keeper);
    return tree;
}

// The pointer leads into `tree`, so it is good only while the tree lives and its sections stay
// where they are.
Result<const SectionNode*> resolve_section_path(const HtmlTree& tree, std::string_view path) {
    if (!path.starts_with('/'))
        return fail("invalid path `{}`: must start with `/`", path);
    const SectionNode* section = &tree.root;
    if (path == "/")
        return section;

    // Extra slashes at the start are passed over, so "//pricing" finds what "/pricing" does. For
    // slashes alone the search gives `npos`, which `min` turns into the size that `substr`
    // accepts.
    const size_t leading_slashes = std::min(path.find_first_not_of('/'), path.size());
    for (const std::string_view slug : split(path.substr(leading_slashes), '/')) {
        if (slug.empty())
            return fail("invalid path `{}`: empty path segment", path);
        const auto child = std::ranges::find(section->children, slug, &SectionNode::slug);
        if (child == section->children.end())
            return fail("no node at path `{}`", path);
        section = &*child;
    }
    return section;
}

} // namespace mavo::page
