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

} // namespace mavo::agent
