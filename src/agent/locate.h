#pragma once

#include "engine/session.h"
#include "html/document.h"
#include "page/actions.h"

#include <optional>
#include <string>

// How an element of the action graph is found again in the live document of an engine.
namespace mavo::agent {

/// A CSS selector for the action's element: "#" and a plain id; for a form control its tag with its `type` and `name`;
/// `a[href=...]`; `form[action=...]`; or else the bare tag. None for an action without a tag. Values are taken raw
/// from `document`, in which the action graph was built, and written as CSS strings.
std::optional<std::string> css_selector_for_action(const html::Document& document, const page::ActionEntry& action);

/// The selector and the element's rank among its matches in `document`, so that the action reaches that element and
/// no other that the selector also matches. None for an action without a tag.
std::optional<engine::ActionTarget> action_target(const html::Document& document, const page::ActionEntry& action);

/// A CSS string: in double quotes, with only `"`, `\` and control characters escaped.
std::string css_string(std::string_view value);

/// The markup of the engine's live document. Where the thread's page has a room, it draws as it is written, and is
/// weighed by the measure once it is.
std::string live_markup(const engine::JsEngine& engine);

/// That markup, its parse and its action graph, each drawn for as it is made where the thread's page has a room.
struct LiveParse {
    std::string html;
    html::Document document;
    page::ActionList actions;
};
LiveParse parse_live_document(const engine::JsEngine& engine);

} // namespace mavo::agent
