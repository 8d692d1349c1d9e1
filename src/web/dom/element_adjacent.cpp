#include "base/ascii.h"
#include "base/text.h"
#include "web/dom/element_members.h"

#include <fmt/format.h>

namespace mavo::web::dom {

using html::NO_NODE;
using html::NodeId;

namespace {

/// Characters written as escapes in the position error: controls, invisible formatting and combining marks, which
/// would otherwise be lost or join the quotation mark.
constexpr std::pair<char32_t, char32_t> UNPRINTABLE[] = {
    {0x00, 0x1f},     {0x7f, 0x9f},     {0xad, 0xad},     {0x300, 0x36f},   {0x483, 0x489},   {0x591, 0x5bd},
    {0x610, 0x61a},   {0x64b, 0x65f},   {0x1ab0, 0x1aff}, {0x1dc0, 0x1dff}, {0x200b, 0x200f}, {0x2028, 0x202e},
    {0x2060, 0x206f}, {0x20d0, 0x20ff}, {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f}, {0xfeff, 0xfeff}, {0xfff9, 0xfffb},
};

std::string quoted(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const char32_t c = take_code_point(text);
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '"': out += "\\\""; continue;
        case '\t': out += "\\t"; continue;
        case '\r': out += "\\r"; continue;
        case '\n': out += "\\n"; continue;
        case '\0': out += "\\0"; continue;
        default: break;
        }
        if (std::ranges::any_of(UNPRINTABLE, [c](auto range) { return c >= range.first && c <= range.second; }))
            out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        else
            append_utf8(out, c);
    }
    return out + "\"";
}

enum class Position { BeforeBegin, AfterBegin, BeforeEnd, AfterEnd };

constexpr std::pair<std::string_view, Position> POSITIONS[] = {
    {"beforebegin", Position::BeforeBegin},
    {"afterbegin", Position::AfterBegin},
    {"beforeend", Position::BeforeEnd},
    {"afterend", Position::AfterEnd},
};

} // namespace

// The markup is parsed as the contents of the node that receives it, as `innerHTML` does. The nodes go into the list
// of children that the position names, even a template's own: a reference taken from one list never serves another.
js::Result<> insert_adjacent_html(const Element& self, js::Runtime& runtime, const std::string& position,
                                  const std::string& markup) {
    const std::string wanted = ascii_lowercase(position);
    const auto found =
        std::ranges::find(POSITIONS, std::string_view(wanted), &std::pair<std::string_view, Position>::first);
    if (found == std::end(POSITIONS))
        return runtime.throw_error(js::ErrorType::Error,
                                   fmt::format("insertAdjacentHTML: position must be one of 'beforebegin', "
                                               "'afterbegin', 'beforeend', 'afterend' (got: {})",
                                               quoted(position)));
    html::Document& document = self.document();
    const bool beside = found->second == Position::BeforeBegin || found->second == Position::AfterEnd;
    const NodeId parent = beside ? document.parent(self.node) : self.node;
    if (parent == NO_NODE)
        return runtime.throw_error(
            js::ErrorType::Error,
            fmt::format("insertAdjacentHTML: '{}' requires the element to have a parent", found->first));

    NodeId reference = NO_NODE;
    switch (found->second) {
    case Position::BeforeBegin: reference = self.node; break;
    case Position::AfterBegin: reference = document.first_child(parent); break;
    case Position::BeforeEnd: break;
    case Position::AfterEnd: reference = document.next_sibling(self.node); break;
    }
    const NodeId fragment = parse_markup_for(runtime, Element{self.tree, parent}, markup);
    if (!document.move_children(fragment, parent, reference))
        return throw_hierarchy_error(runtime);
    return {};
}

} // namespace mavo::web::dom
