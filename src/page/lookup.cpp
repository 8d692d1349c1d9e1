/*
 * Narrows an action list to the entries that pass the given tests. Filtering collects pointers to
 * matching entries and then strikes out those that fail a further test, so the order of the list
 * survives. Selecting by criteria builds on the filter and adds checks against the document. The
 * pointers hold only while the list is neither changed nor destroyed.
 */
#include "page/lookup.h"

#include "base/text.h"
#include "html/selector.h"

#include <algorithm>

namespace mavo::page {

namespace {

using Matches = std::vector<const ActionEntry*>;

template <class Predicate>
void keep_if(Matches& matches, Predicate keeps) {
    std::erase_if(matches, [&](const ActionEntry* entry) { return !keeps(*entry); });
}

bool is_within(std::string_view path, std::string_view section) {
    // Trailing slashes go first, so `/a/` acts as `/a`: it takes in `/a` and `/a/b` but not `/ab`.
    // A section of `/` shrinks to nothing and takes in every path that begins with a slash.
    section = section.substr(0, section.find_last_not_of('/') + 1);
    return path.starts_with(section) && (path.size() == section.size() || path[section.size()] == '/');
}

/// The elements that a selector matches, by ascending id.
Result<std::vector<html::NodeId>, SelectorError> match_selector(const html::Document& document,
                                                                const std::string& text) {
    const auto selector = html::Selector::parse(text);
    if (!selector) {
        const std::string& reason = selector.error().message;
        return std::unexpected(SelectorError{text, reason, fmt::format("invalid CSS selector `{}`: {}", text, reason)});
    }
    auto elements = selector->all(document);
    // `select_actions` looks nodes up by binary search, which needs ascending order.
    std::ranges::sort(elements);
    return elements;
}

} // namespace

const ActionEntry* find_action_by_ref(const ActionList& actions, std::string_view ref) {
    const auto found = std::ranges::find(actions, ref, &ActionEntry::ref);
    return found == actions.end() ? nullptr : &*found;
}

Matches filter_actions(const ActionList& actions, const ActionFilter& filter) {
    Matches matches;
    for (const ActionEntry& entry : actions) {
        if ((!filter.role || entry.role == *filter.role) &&
            (!filter.section || is_within(entry.section, *filter.section)))
            matches.push_back(&entry);
    }
    if (filter.name) {
        const std::string part = lowercase(*filter.name);
        keep_if(matches, [&](const ActionEntry& entry) { return lowercase(entry.name.value_or("")).contains(part); });
    }
    return matches;
}

Result<Matches, SelectorError> select_actions(const html::Document& document, const ActionList& actions,
                                              const LocatorCriteria& criteria) {
    // Without this, the filter below would have no test to apply and would return every entry.
    if (!criteria.text && !criteria.selector && !criteria.aria_label)
        return Matches();
    Matches matches = filter_actions(actions, {.name = criteria.text});
    if (criteria.selector) {
        const auto elements = TRY(match_selector(document, *criteria.selector));
        keep_if(matches, [&](const ActionEntry& entry) { return std::ranges::binary_search(elements, entry.node); });
    }
    if (criteria.aria_label) {
        const std::string part = lowercase(*criteria.aria_label);
        keep_if(matches, [&](const ActionEntry& entry) {
            // An entry whose element lacks the attribute is dropped, even when the part asked for
            // is empty.
            const auto label = document.attribute(entry.node, html::Name::AriaLabel);
            return label && lowercase(*label).contains(part);
        });
    }
    return matches;
}

} // namespace mavo::page
