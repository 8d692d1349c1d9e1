/*
 * Checks three ways to pick entries from a page's action list: by exact ref, by filter, and by
 * locator criteria that may hold a CSS selector. The tests build the list from one shared page and
 * mostly compare results as refs in document order. What comes back are pointers to entries of
 * that list, so the list must outlive them.
 */
#include "html/parser.h"
#include "page/lookup.h"

#include <gtest/gtest.h>

namespace mavo::page {
namespace {

// Refs count actions only: @e0 lies before the first heading, @e1 under Guide, @e2 and @e3 under
// Install, @e4 under Guides. The button in the template and the plain div get none.
constexpr std::string_view PAGE = R"(<a href=/a>Sign in</a><h1>Guide</h1><button>Go</button><h2>Install</h2>
    <button aria-label="Send  Now">x</button><a title=Titled></a><h1>Guides</h1><input name=q>
    <template><button id=t>hidden</button></template><div id=plain>no role</div>)";

std::vector<std::string> refs(const std::vector<const ActionEntry*>& entries) {
    std::vector<std::string> found;
    for (const ActionEntry* entry : entries)
        found.push_back(entry->ref);
    return found;
}

using Refs = std::vector<std::string>;

TEST(Lookup, FindsARefExactly) {
    const ActionList actions = build_action_graph(html::parse_document(PAGE));
    EXPECT_EQ(find_action_by_ref(actions, "@e0"), &actions[0]);
    for (const char* ref : {"e0", "@E0", "@e99", ""})
        EXPECT_EQ(find_action_by_ref(actions, ref), nullptr) << ref;
}

TEST(Lookup, FiltersByRoleNameAndSection) {
    const ActionList actions = build_action_graph(html::parse_document(PAGE));
    // An empty filter passes everything, and the members that are set must all match. Roles match
    // exactly, names by part and in any case. A section covers what lies below it but ends at a
    // whole segment, so "/guide" leaves out @e4 under "/guides".
    const struct {
        ActionFilter filter;
        Refs refs;
    } cases[] = {
        {{}, {"@e0", "@e1", "@e2", "@e3", "@e4"}},
        {{.role = "button"}, {"@e1", "@e2"}},
        {{.role = "Button"}, {}},
        {{.name = "SIGN"}, {"@e0"}},
        {{.name = ""}, {"@e0", "@e1", "@e2", "@e3", "@e4"}},
        {{.section = "/guide"}, {"@e1", "@e2", "@e3"}},
        {{.section = "/guide/"}, {"@e1", "@e2", "@e3"}},
        {{.section = "/"}, {"@e0", "@e1", "@e2", "@e3", "@e4"}},
        {{.section = "/guide/install"}, {"@e2", "@e3"}},
        {{.role = "link", .section = "/guide"}, {"@e3"}},
    };
    for (const auto& [filter, expected] : cases)
        EXPECT_EQ(refs(filter_actions(actions, filter)), expected)
            << filter.role.value_or("-") << " " << filter.name.value_or("-") << " " << filter.section.value_or("-");
}

TEST(Lookup, SelectsByLocatorCriteria) {
    const html::Document document = html::parse_document(PAGE);
    const ActionList actions = build_action_graph(document);
    // No criteria select nothing, unlike an empty filter. Text folds both spaces and case;
    // aria_label ignores case but not spacing, so "Send Now" with one space misses @e2, and it
    // does not look at the title attribute.
    const struct {
        LocatorCriteria criteria;
        Refs refs;
    } cases[] = {
        {{}, {}},
        {{.selector = "button"}, {"@e1", "@e2"}},
        {{.selector = "#t"}, {}},
        {{.selector = "#plain, a"}, {"@e0", "@e3"}},
        {{.text = "send now"}, {"@e2"}},
        {{.text = "", .aria_label = "SEND  now"}, {"@e2"}},
        {{.aria_label = "Send Now"}, {}},
        {{.aria_label = "titled"}, {}},
        {{.text = "go", .selector = "button"}, {"@e1"}},
    };
    for (const auto& [criteria, expected] : cases) {
        const auto selected = select_actions(document, actions, criteria);
        ASSERT_TRUE(selected) << criteria.selector.value_or("-");
        EXPECT_EQ(refs(*selected), expected) << criteria.selector.value_or("-") << " " << criteria.text.value_or("-");
    }

    // A malformed selector is an error that quotes it, while a valid one without a match, such as
    // "#t" above, gives an empty list.
    const auto invalid = select_actions(document, actions, {.selector = "a["});
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().selector, "a[");
    EXPECT_TRUE(invalid.error().message.starts_with("invalid CSS selector `a[`: ")) << invalid.error().message;
}

} // namespace
} // namespace mavo::page
