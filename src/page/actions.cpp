#include "page/actions.h"

#include "base/ascii.h"
#include "base/format.h"
#include "base/text.h"
#include "html/walk.h"
#include "html/work_budget.h"
#include "page/outline.h"
#include "page/page_json.h"
#include "page/text.h"

#include <span>

namespace mavo::page {

namespace {

using html::Document;
using html::Name;
using html::NodeId;

constexpr size_t MAX_NAME_CHARACTERS = 120;
/// Enough normalised text to hold one character more than a name, and the space before it.
constexpr size_t NAME_TEXT_BYTES = (MAX_NAME_CHARACTERS + 1) * 4 + 1;

/// A keyword and the role that it gives; an empty role is none.
using RoleRule = std::pair<std::string_view, std::string_view>;

constexpr RoleRule ARIA_ROLES[] = {
    {"button", "button"},     {"link", "link"},         {"textbox", "textbox"},
    {"searchbox", "textbox"}, {"checkbox", "checkbox"}, {"radio", "radio"},
    {"combobox", "combobox"}, {"listbox", "combobox"},  {"form", "form"},
};

constexpr RoleRule INPUT_TYPES[] = {
    {"hidden", ""},      {"button", "button"}, {"submit", "button"},     {"reset", "button"},
    {"image", "button"}, {"file", "button"},   {"checkbox", "checkbox"}, {"radio", "radio"},
};

constexpr Name REPORTED_ATTRIBUTES[] = {
    Name::Href,     Name::Id,       Name::Alt,      Name::Rel,         Name::Max,     Name::Min,
    Name::For,      Name::Type,     Name::Name,     Name::Step,        Name::Value,   Name::Title,
    Name::Action,   Name::Method,   Name::Target,   Name::Checked,     Name::Pattern, Name::Required,
    Name::Disabled, Name::Readonly, Name::Multiple, Name::Placeholder,
};

std::optional<std::string_view> find_role(std::span<const RoleRule> rules, std::string_view value) {
    for (const auto& [keyword, role] : rules) {
        if (equals_ignoring_ascii_case(trim(value), keyword))
            return role;
    }
    return std::nullopt;
}

/// Empty for an element that is not interactive.
std::string_view infer_action_role(const Document& document, NodeId element) {
    if (const auto declared = document.attribute(element, Name::Role)) {
        if (const auto role = find_role(ARIA_ROLES, *declared))
            return *role;
    }
    switch (document.name(element)) {
    case Name::A: return "link";
    case Name::Button: return "button";
    case Name::Select: return "combobox";
    case Name::Textarea: return "textbox";
    case Name::Form: return "form";
    case Name::Input:
        return find_role(INPUT_TYPES, document.attribute(element, Name::Type).value_or("")).value_or("textbox");
    default: return "";
    }
}

bool is_reported(const Document& document, Name attribute) {
    return std::ranges::find(REPORTED_ATTRIBUTES, attribute) != std::end(REPORTED_ATTRIBUTES) ||
           (attribute != Name::AriaLabel && document.spelling(attribute).starts_with("aria-"));
}

StringMap reported_attributes(const Document& document, NodeId element) {
    StringMap attrs;
    for (const html::Attribute& attribute : document.attributes(element)) {
        if (!is_reported(document, attribute.name))
            continue;
        if (std::string value = normalize_whitespace(attribute.value); !value.empty())
            attrs.emplace(document.spelling(attribute.name), std::move(value));
    }
    return attrs;
}

/// The attributes that name an element ahead of its text, the strongest first.
std::span<const Name> naming_attributes(const Document& document, NodeId element) {
    static constexpr Name OF_ANY[] = {Name::AriaLabel};
    static constexpr Name OF_FIELD[] = {Name::AriaLabel, Name::Alt, Name::Placeholder, Name::Name};
    static constexpr Name OF_BUTTON[] = {Name::AriaLabel, Name::Alt, Name::Value, Name::Placeholder, Name::Name};
    const Name tag = document.name(element);
    if (tag != Name::Input && tag != Name::Select && tag != Name::Textarea)
        return OF_ANY;
    if (is_one_of(document.attribute(element, Name::Type).value_or(""), {"submit", "button", "reset"}))
        return OF_BUTTON;
    return OF_FIELD;
}

std::optional<std::string> accessible_name(const Document& document, NodeId element, std::string_view text) {
    for (const Name attribute : naming_attributes(document, element)) {
        if (const auto value = trimmed_attribute(document, element, attribute); !value.empty())
            return normalize_whitespace(value);
    }
    if (!text.empty())
        return abbreviate(text, MAX_NAME_CHARACTERS);
    if (const auto title = trimmed_attribute(document, element, Name::Title); !title.empty())
        return normalize_whitespace(title);
    return std::nullopt;
}

/// Appends `text` with `append` until what follows `begin` in `buffer` is longer than `limit` bytes: nobody reads
/// further. It stops at white space, so that no word is cut in two.
template <class Append>
void append_within(std::string& buffer, size_t begin, size_t limit, std::string_view text, Append append) {
    while (!text.empty() && buffer.size() - begin <= limit) {
        const size_t end = std::min(text.find_first_of(" \t\n\f\r", limit), text.size());
        append(buffer, text.substr(0, end));
        text.remove_prefix(end);
    }
}

/// The headings and interactive elements of a page, with the text below each. They can nest to any depth, so each text
/// node is read once, into buffers that they all share.
class Landmarks {
public:
    struct Extent {
        size_t begin = 0;
        size_t end = 0;
    };

    struct Landmark {
        NodeId element;
        std::string_view role;
        Extent words;
        Extent slug_words;
    };

    /// The walk ends at the landmark that would be action `ACTION_CAP + 1`, which is kept: it tells that there were
    /// more. The landmarks still open end there.
    Landmarks(const Document& document, html::Keeper* keeper) : document_(document), budget_(keeper) {
        const NodeId root = outline_root(document);
        for (html::Walk walk(document, root); walk.next() && actions_ <= ACTION_CAP;) {
            if (walk.node() == root)
                continue;
            if (walk.entering())
                enter(walk.node());
            else
                leave(walk.node());
        }
        for (const size_t open : open_) {
            landmarks_[open].words.end = words_.size();
            landmarks_[open].slug_words.end = slug_words_.size();
        }
    }

    /// In document order.
    const std::vector<Landmark>& all() const { return landmarks_; }

    std::string_view text_of(const Landmark& landmark) const { return trim_start(slice(words_, landmark.words)); }

    std::string slug_of(const Landmark& heading) const {
        return slugify(slice(slug_words_, heading.slug_words).substr(0, MAX_SLUG_SIZE));
    }

private:
    static std::string_view slice(std::string_view buffer, Extent extent) {
        return buffer.substr(extent.begin, extent.end - extent.begin);
    }

    void enter(NodeId node) {
        if (document_.is_text(node))
            add_text(document_.data(node));
        if (!document_.is_element(node) || unrendered_ != html::NO_NODE)
            return;
        const Name name = document_.name(node);
        if (is_unrendered(name)) {
            unrendered_ = node;
        } else if (const auto role = infer_action_role(document_, node); !role.empty() || html::is_heading(name)) {
            if (html::is_heading(name))
                open_headings_.push_back(slug_words_.size());
            open_.push_back(landmarks_.size());
            budget_.make_room(landmarks_);
            landmarks_.push_back({node, role, {.begin = words_.size()}, {.begin = slug_words_.size()}});
            actions_ += role.empty() ? 0 : 1;
        }
    }

    void add_text(std::string_view text) {
        // The outer landmarks began earlier, so they have at least the text of the innermost one.
        // Each appends a space and at most what it may hold.
        if (!open_.empty()) {
            budget_.make_room(words_, std::min(text.size(), NAME_TEXT_BYTES) + 1);
            append_within(words_, landmarks_[open_.back()].words.begin, NAME_TEXT_BYTES, text, append_words);
        }
        if (!open_headings_.empty()) {
            budget_.make_room(slug_words_, std::min(text.size(), MAX_SLUG_SIZE) + 1);
            append_within(slug_words_, open_headings_.back(), MAX_SLUG_SIZE, text, append_slug_words);
        }
    }

    void leave(NodeId node) {
        if (node == unrendered_)
            unrendered_ = html::NO_NODE;
        if (open_.empty() || landmarks_[open_.back()].element != node)
            return;
        Landmark& landmark = landmarks_[open_.back()];
        landmark.words.end = words_.size();
        landmark.slug_words.end = slug_words_.size();
        if (html::is_heading(document_.name(node)))
            open_headings_.pop_back();
        open_.pop_back();
    }

    const Document& document_;
    html::WorkBudget budget_;
    std::vector<Landmark> landmarks_;
    /// The indexes of those that the walk is inside.
    std::vector<size_t> open_;
    /// Where the slug words of each open heading begin.
    std::vector<size_t> open_headings_;
    /// The unrendered element that the walk is inside. It holds no landmarks, but its text counts towards names.
    NodeId unrendered_ = html::NO_NODE;
    /// Those of the landmarks that are actions.
    size_t actions_ = 0;
    std::string words_;
    std::string slug_words_;
};

} // namespace

size_t heap_bytes(const ActionEntry& entry) {
    constexpr size_t MAP_NODE_BYTES = sizeof(std::pair<const std::string, std::string>) + 4 * sizeof(void*);
    size_t bytes = heap_bytes(entry.ref) + heap_bytes(entry.role) + heap_bytes(entry.tag) + heap_bytes(entry.section) +
                   (entry.name ? heap_bytes(*entry.name) : 0);
    for (const auto& [attribute, value] : entry.attrs)
        bytes += MAP_NODE_BYTES + heap_bytes(attribute) + heap_bytes(value);
    return bytes;
}

std::optional<std::string_view> ActionEntry::attr(std::string_view attribute) const {
    const auto found = attrs.find(attribute);
    return found == attrs.end() ? std::nullopt : std::optional<std::string_view>(found->second);
}

ActionList build_action_graph(const Document& document, bool* cut, html::Keeper* keeper) {
    const Landmarks landmarks(document, keeper);
    // Headings are landmarks but no actions: the list holds those that have a role, and the one past the cap.
    const size_t listed = std::min<size_t>(
        std::ranges::count_if(landmarks.all(), [](const auto& landmark) { return !landmark.role.empty(); }),
        ACTION_CAP + 1);
    ActionList actions;
    if (keeper)
        keeper->reserve(listed * sizeof(ActionEntry));
    actions.reserve(listed);
    Outline outline;
    for (const auto& landmark : landmarks.all()) {
        const NodeId element = landmark.element;
        const std::string_view text = landmarks.text_of(landmark);
        if (html::is_heading(document.name(element)) && !text.empty())
            outline.open_section(heading_level(document.name(element)), landmarks.slug_of(landmark));
        if (landmark.role.empty())
            continue;
        if (actions.size() == ACTION_CAP) {
            if (cut)
                *cut = true;
            break;
        }
        actions.push_back({
            .ref = "@e" + std::to_string(actions.size()),
            .role = std::string(landmark.role),
            .tag = std::string(document.local_name(element)),
            .name = accessible_name(document, element, text),
            .section = std::string(outline.path()),
            .attrs = reported_attributes(document, element),
            .node = element,
        });
        if (keeper)
            keeper->reserve(heap_bytes(actions.back()));
    }
    return actions;
}

} // namespace mavo::page
