#include "base/ascii.h"
#include "base/text.h"
#include "web/dom/element_members.h"

#include <fmt/format.h>

namespace mavo::web::dom {

using html::NO_NODE;
using html::NodeId;

namespace {

/// The position as the error shows it. What does not print as itself is escaped, so that nothing of it is lost or
/// joins the quotation mark.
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
        if (is_printable(c))
            append_utf8(out, c);
        else
            out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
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
