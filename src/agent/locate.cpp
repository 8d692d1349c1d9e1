/*
 * Finds an element of the action graph again in an engine's live document, and reads that document
 * back as markup, a parse and a new action graph. action_target takes a selector from
 * css_selector_for_action, runs it over the parse the entry was found in, and keeps the element's
 * place among the matches as its rank. The entry and the document passed must therefore belong
 * together, since the entry names its element by node id.
 */
#include "agent/locate.h"

#include "base/ascii.h"
#include "html/parser.h"
#include "html/selector.h"
#include "page/page_room.h"

#include <algorithm>

namespace mavo::agent {

namespace {

// An id with a leading digit or hyphen, or with a non-ASCII letter, is refused, as it is written
// after # without escapes: main-nav passes, 2nd does not.
bool is_plain_identifier(std::string_view id) {
    if (id.empty() || (!is_ascii_alpha(id.front()) && id.front() != '_'))
        return false;
    return std::ranges::all_of(id, [](char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; });
}

bool is_one_of(std::string_view tag, std::initializer_list<std::string_view> tags) {
    return std::ranges::find(tags, tag) != tags.end();
}

} // namespace

std::string css_string(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) {
        // Where char is signed, the bytes of a UTF-8 letter are negative; without the cast they
        // would pass for control characters below 0x20.
        const auto byte = static_cast<uint8_t>(c);
        // The space ends a hex escape, so that a line feed before b gives \a b and not the single
        // escape \ab.
        if (c == '"' || c == '\\')
            out += {'\\', c};
        else if (byte < 0x20 || byte == 0x7F)
            out += fmt::format("\\{:x} ", byte);
        else
            out += c;
    }
    return out + '"';
}

std::optional<std::string> css_selector_for_action(const html::Document& document, const page::ActionEntry& action) {
    const std::string_view tag = action.tag;
    if (tag.empty())
        return std::nullopt;
    // Which attributes are used follows the action graph; what they hold is read from the element as written.
    const auto raw = [&](std::string_view name) -> std::optional<std::string_view> {
        const auto listed = action.attr(name);
        if (!listed)
            return std::nullopt;
        if (action.node != html::NO_NODE) {
            if (const auto value = document.attribute(action.node, name))
                return value;
        }
        // An entry without a node, or whose node lacks the attribute, falls back to the value the
        // graph holds.
        return listed;
    };
    const auto part = [&](std::string_view name) {
        const auto value = raw(name);
        return value ? fmt::format("[{}={}]", name, css_string(*value)) : std::string();
    };

    if (const auto id = raw("id"); id && is_plain_identifier(*id))
        return "#" + std::string(*id);
    if (is_one_of(tag, {"input", "select", "button", "textarea"}))
        return std::string(tag) + part("type") + part("name");
    if (tag == "a" && raw("href"))
        return "a" + part("href");
    if (tag == "form" && raw("action"))
        return "form" + part("action");
    return std::string(tag);
}

std::optional<engine::ActionTarget> action_target(const html::Document& document, const page::ActionEntry& action) {
    auto selector = css_selector_for_action(document, action);
    if (!selector)
        return std::nullopt;
    engine::ActionTarget target{.selector = std::move(*selector)};
    // A rank past the matches makes the target match nothing, as it should when the element cannot be told apart.
    target.rank = SIZE_MAX;
    if (const auto parsed = html::Selector::parse(target.selector)) {
        const std::vector<html::NodeId> matches = parsed->all(document);
        // Ranks count from zero: the second of three matching inputs gets 1.
        if (const auto found = std::ranges::find(matches, action.node); found != matches.end())
            target.rank = static_cast<size_t>(found - matches.begin());
    }
    return target;
}

std::string live_markup(const engine::JsEngine& engine) {
    page::PageRoom* const room = page::PageRoom::here();
    std::string markup = engine.document_html(room);
    if (room)
        room->settle();
    return markup;
}

LiveParse parse_live_document(const engine::JsEngine& engine) {
    page::PageRoom* const room = page::PageRoom::here();
    LiveParse live{.html = live_markup(engine)};
    live.document = html::parse_document(live.html, nullptr, room);
    live.actions = page::build_action_graph(live.document, nullptr, room);
    live.document.set_keeper(nullptr);
    return live;
}

} // namespace mavo::agent
