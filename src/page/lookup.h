#pragma once

#include "base/result.h"
#include "page/actions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Ways of finding entries of an action list. What they return points into the list, and keeps its order.
namespace mavo::page {

/// The entry whose ref is exactly `ref`, "@" included, or null.
const ActionEntry* find_action_by_ref(const ActionList& actions, std::string_view ref);

/// An entry must pass each test that is given.
struct ActionFilter {
    std::optional<std::string> role;
    /// A part of the name, in any letter case.
    std::optional<std::string> name;
    /// A section, and everything below it.
    std::optional<std::string> section;
};

std::vector<const ActionEntry*> filter_actions(const ActionList& actions, const ActionFilter& filter);

/// An element must meet each criterion that is given. With none, nothing is selected.
struct LocatorCriteria {
    /// A part of the accessible name, in any letter case.
    std::optional<std::string> text;
    /// A CSS selector list.
    std::optional<std::string> selector;
    /// A part of the `aria-label` attribute as written, in any letter case.
    std::optional<std::string> aria_label;
};

struct SelectorError {
    std::string selector;
    /// The fault alone, such as "Unexpected EOL".
    std::string reason;
    /// "invalid CSS selector `SELECTOR`: REASON"
    std::string message;
};

/// `actions` must have been built from `document` as it is now, or from another parse of the same markup.
Result<std::vector<const ActionEntry*>, SelectorError>
select_actions(const html::Document& document, const ActionList& actions, const LocatorCriteria& criteria);

} // namespace mavo::page
