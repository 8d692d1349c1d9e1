/*
 * Checks the list of interactive elements that is built from a parsed page. Small pieces of HTML
 * go through the parser and the builder, and the entries come back as short text lines, which
 * makes role, name, order and section easy to compare. Where that is too coarse, tests look at the
 * entries or their JSON, for attributes, shortened names, deep nesting and the cap on the number
 * of entries. Refs count from @e0 in document order.
 */
#include "html/parser.h"
#include "page/actions.h"
#include "page/page_json.h"
#include "support/json.h"

#include <gtest/gtest.h>

namespace mavo::page {
namespace {

ActionList actions_of(std::string_view html) {
    return build_action_graph(html::parse_document(html));
}

/// Each entry as "ref role tag name section".
std::vector<std::string> summary_of(std::string_view html) {
    std::vector<std::string> lines;
    // An entry without a name shows as "-", and one before any heading has the section "/".
    for (const ActionEntry& entry : actions_of(html))
        lines.push_back(
            fmt::format("{} {} {} {} {}", entry.ref, entry.role, entry.tag, entry.name.value_or("-"), entry.section));
    return lines;
}

using Lines = std::vector<std::string>;

TEST(ActionGraph, GivesEveryInteractiveElementARoleAndARef) {
    // A role attribute is trimmed and compared without case, so ' ListBox ' makes a div a
    // combobox. A role outside the known ones, such as menuitem, counts for nothing: the div is
    // not listed and the button stays a button. For inputs the value gives the name only where
    // type is written exactly "submit", so value=Go yields Go and type=Submit with value=No yields
    // none.
    const struct {
        const char* html;
        Lines entries;
    } cases[] = {
        {"<p>nothing here</p>", {}},
        {"<a>bare</a><a href=/x>linked</a>", {"@e0 link a bare /", "@e1 link a linked /"}},
        {"<div role=' ListBox '>opts</div><div role=menuitem>m</div><button role=menuitem>b</button>",
         {"@e0 combobox div opts /", "@e1 button button b /"}},
        {"<input type=hidden name=h><input><input type=SUBMIT value=Send><input type=image alt=Search>"
         "<input type=' Checkbox ' name=c><input type=radio placeholder=p><input type=date title=t>",
         {"@e0 textbox input - /", "@e1 button input - /", "@e2 button input Search /", "@e3 checkbox input c /",
          "@e4 radio input p /", "@e5 textbox input t /"}},
        {"<select name=country><option>A</select><select><option>One<option>Two</select><textarea>x</textarea>",
         {"@e0 combobox select country /", "@e1 combobox select One Two /", "@e2 textbox textarea x /"}},
        {"<input type=submit value=Go><input type=Submit value=No><button>Sign<b>in</b></button>",
         {"@e0 button input Go /", "@e1 button input - /", "@e2 button button Sign in /"}},
        {"<form><a href=/in>inner</a></form>", {"@e0 form form inner /", "@e1 link a inner /"}},
        {"<template><button>t</button></template><noscript><button>n</button></noscript><a href=/>ok</a>",
         {"@e0 link a ok /"}},
        {"<a href=/><img alt=Logo></a><a aria-label=' Go  home ' title=t>x</a><a title=' T '></a>",
         {"@e0 link a - /", "@e1 link a Go home /", "@e2 link a T /"}},
    };
    // Elements left out take no ref: after the hidden input the next one is @e0, and so is the
    // link after the template and noscript. A form is listed beside the link inside it, and an
    // unnamed select takes its name from its options.
    for (const auto& [html, entries] : cases)
        EXPECT_EQ(summary_of(html), entries) << html;
}

TEST(ActionGraph, PlacesEachEntryUnderTheHeadingsBeforeIt) {
    // A repeated heading gets a numbered path: the second Install becomes install-2. The heading
    // "Install 2" would give the same path, so it becomes install-2-2. The h1 Next then closes
    // Guide, and its path starts again from the root.
    EXPECT_EQ(summary_of("<a>0</a><h1>Guide</h1><h2>Install</h2><a>1</a><h2>Install</h2><a>2</a>"
                         "<h2>Install 2</h2><a>3</a><h1>Next</h1><a>4</a>"),
              (Lines{"@e0 link a 0 /", "@e1 link a 1 /guide/install", "@e2 link a 2 /guide/install-2",
                     "@e3 link a 3 /guide/install-2-2", "@e4 link a 4 /next"}));
    // The graph counts the headings that the section tree leaves out, and none in what no reader sees.
    EXPECT_EQ(summary_of("<h3>Early</h3><a>0</a><h2>Later</h2><nav><h2>Menu</h2><a>1</a></nav>"
                         "<template><h2>Hidden</h2></template><a>2</a><h2> </h2><a>3</a>"),
              (Lines{"@e0 link a 0 /early", "@e1 link a 1 /menu", "@e2 link a 2 /menu", "@e3 link a 3 /menu"}));
    // A heading that is itself interactive belongs to the section it opens.
    EXPECT_EQ(summary_of("<h2 role=button>Open</h2>"), (Lines{"@e0 button h2 Open /open"}));
}

TEST(ActionGraph, ReportsTheAttributesThatMatter) {
    const ActionList actions =
        actions_of("<input id=' q ' name=q type=search placeholder='Find  it' required disabled=disabled aria-label=L "
                   "aria-expanded=false aria-controls='' class=big data-x=1 onclick=go() style=color:red checked>");
    // Stops the test here if the list is empty, since the next line reads its first element.
    ASSERT_EQ(actions.size(), 1u);
    // The aria-label wins over placeholder and name as the entry's name and is not repeated among
    // the attributes. Values are trimmed and inner white space is collapsed. The empty
    // aria-controls is dropped, as are required, checked, class, data-x, onclick and style.
    EXPECT_EQ(serialize_action(actions[0]), test::json(R"({"ref": "@e0", "role": "textbox", "tag": "input",
        "name": "L", "section": "/", "attrs": {"aria-expanded": "false", "disabled": "disabled", "id": "q",
        "name": "q", "placeholder": "Find it", "type": "search"}})"));
    // Without a name or reported attributes, both keys are absent and not null or empty.
    EXPECT_EQ(serialize_action(actions_of("<button></button>")[0]),
              test::json(R"({"ref": "@e0", "role": "button", "tag": "button", "section": "/"})"));
}

TEST(ActionGraph, CutsLongNamesAtTheirCharacters) {
    // Exactly 120 characters is the longest name that stays whole and gets no ellipsis.
    const std::string exact(120, 'e');
    // 60 + 1 + 69 makes 130 characters, so the cut leaves the 60 a's, the space and 59 b's.
    const std::string long_name = std::string(60, 'a') + " " + std::string(69, 'b');
    const ActionList actions = actions_of("<a>" + exact + "</a><a>" + long_name + "</a><a>" + std::string(1000, ' ') +
                                          "é" + std::string(130, 'x') + "</a>");
    EXPECT_EQ(actions[0].name, exact);
    EXPECT_EQ(actions[1].name, long_name.substr(0, 120) + "…");
    // The leading spaces do not use up the limit, and "é" counts as one character though it takes
    // two bytes in UTF-8: 1 + 119 = 120.
    EXPECT_EQ(actions[2].name, "é" + std::string(119, 'x') + "…");
}

TEST(ActionGraph, NamesNestedElementsFromTheTextBelowEach) {
    std::string html;
    // No div is closed, so they nest 50,000 deep and each holds the text of those below it.
    // Collecting the full text for every element would mean about 1.25 billion words, so a change
    // to how names are gathered shows up here as a very slow test.
    for (int i = 0; i < 50'000; ++i)
        html += "<div role=button>w" + std::to_string(i) + " ";
    const ActionList actions = actions_of(html);
    ASSERT_EQ(actions.size(), 50'000u);
    EXPECT_EQ(actions.back().ref, "@e49999");
    EXPECT_EQ(actions.back().name, "w49999");
    EXPECT_EQ(actions[49'998].name, "w49998 w49999");
    EXPECT_TRUE(actions.front().name->starts_with("w0 w1 w2 w3 "));
    EXPECT_TRUE(actions.front().name->ends_with("…"));
}

TEST(ActionGraph, EndsAtItsCapAndSaysSo) {
    // The count includes the final button. At the cap the button is the last entry and nothing is
    // cut; with one more, the links alone fill the list and the button is the one dropped.
    for (const size_t links : {ACTION_CAP, ACTION_CAP + 1}) {
        std::string html;
        for (size_t index = 0; index + 1 < links; ++index)
            html += "<a href=/x>x</a>";
        // The last one stays open where the walk ends.
        html += "<button>last <b>one</b> ";
        bool cut = false;
        const ActionList actions = build_action_graph(html::parse_document(html), &cut);
        EXPECT_EQ(cut, links > ACTION_CAP) << links;
        ASSERT_EQ(actions.size(), ACTION_CAP) << links;
        // The button has no end tag, yet its name must be complete, with the trailing space
        // removed.
        EXPECT_EQ(actions.back().name, links > ACTION_CAP ? "x" : "last one") << links;
    }
}

} // namespace
} // namespace mavo::page
