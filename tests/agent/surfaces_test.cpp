/*
 * Checks what is derived from an analysed page for agents: selectors and click targets, forms as
 * JSON, the framework guess, content hashes and deltas, and cookie lists. The tests pass small
 * HTML strings through `analyzed` and hand the resulting document, tree or action list to the
 * function under test, with no network involved. Refs such as `@e3` follow document order and link
 * the parts, so inserting an element into a test page renumbers the expected values after it.
 */
#include "agent/locate.h"
#include "agent/surfaces.h"
#include "base/blake3.h"
#include "html/parser.h"
#include "net/cookie_jar.h"
#include "net/set_cookie.h"
#include "support/json.h"

#include <gtest/gtest.h>

namespace mavo::test {
namespace {

// The address matters to the cookie test: it is plain `http`, and a cookie set from `/cart`
// without a path gets the default path `/`.
page::AnalyzedPage analyzed(std::string html, std::string_view url = "http://shop.test/cart") {
    return page::analyze_page(std::string(url), Url::parse(url).value(), 200, std::move(html));
}

TEST(ActionSelector, NamesTheElementByItsIdTypeNameHrefOrAction) {
    // An id is used only if it can stand in a selector as written. `1st` starts with a digit and
    // the dot in `a.b` would begin a class, so both buttons fall back to their tag name. Quotes
    // and backslashes in attribute values are escaped with a backslash.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"(<button id=save-1>Save</button>)", "#save-1"},
        {R"(<button id=1st>Save</button>)", "button"},
        {R"(<button id="a.b">Save</button>)", "button"},
        {R"(<input type=email name=user>)", R"(input[type="email"][name="user"])"},
        {R"(<input name=q>)", R"(input[name="q"])"},
        {R"(<textarea></textarea>)", "textarea"},
        {R"(<a href='/say"hi"'>Hi</a>)", R"(a[href="/say\"hi\""])"},
        {R"(<a href='/a\b'>Hi</a>)", R"(a[href="/a\\b"])"},
        {R"(<form action=/go><input type=submit></form>)", R"(form[action="/go"])"},
    };
    for (const auto& [html, expected] : cases) {
        const page::AnalyzedPage page = analyzed(std::string(html));
        ASSERT_FALSE(page.actions.empty()) << html;
        // The first action is the outermost one, so the last case tests the form and not the
        // submit input inside it.
        EXPECT_EQ(agent::css_selector_for_action(page.document, page.actions.front()), expected) << html;
    }
}

TEST(ActionSelector, TakesAttributeValuesAsWritten) {
    // The action graph normalises what it lists; the selector must match the element itself.
    const page::AnalyzedPage page = analyzed("<a href=' /x  y '>Go</a>");
    // Both the leading space and the double space must survive, because an attribute selector
    // compares the exact value.
    EXPECT_EQ(agent::css_selector_for_action(page.document, page.actions.front()), R"(a[href=" /x  y "])");
    // A tab is written as its hexadecimal code. The space after `\9` ends the escape and is not
    // part of the string; without it, a following hex digit would be read as part of the code.
    EXPECT_EQ(agent::css_string("tab\there"), R"("tab\9 here")");
}

TEST(ActionTarget, ReachesTheElementAndNotTheFirstMatchOfItsSelector) {
    const page::AnalyzedPage page = analyzed("<button>Delete</button><button>Keep</button><div><button>Later</button>");
    ASSERT_EQ(page.actions.size(), 3u);
    // The rank is the element's index among the matches of its selector across the document, so
    // the button nested in the `div` is number 2.
    for (size_t rank = 0; rank < 3; ++rank) {
        const auto target = agent::action_target(page.document, page.actions[rank]);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->selector, "button");
        EXPECT_EQ(target->rank, rank);
        // Indexing past the end of a node list gives `undefined` in JavaScript, which `|| null`
        // turns into `null`.
        EXPECT_EQ(target->to_script(), fmt::format(R"((document.querySelectorAll("button")[{}] || null))", rank));
    }
}

// A control belongs to a form through its heading section, not through nesting. `@e0` stands
// before the first form and `@e7` under a subheading, yet both are listed. The input under
// "Contacts" is in no list, though that heading begins with "Contact". `@e2` has type `button` and
// does not submit, so the first form has no `submit_ref`; in the second, `@e5` comes before `@e6`,
// and its type counts despite the capitals.
TEST(Forms, GroupControlsBySectionAndFindTheFirstSubmitter) {
    const page::AnalyzedPage page = analyzed(R"(<input name=top>
        <form action=/root method=POST><button type=button>No</button></form>
        <h1>Contact</h1><form action=/c><input name=a><input type=SUBMIT name=s1><button name=s2>Send</button></form>
        <h2>Details</h2><select name=d></select>
        <h1>Contacts</h1><input name=other>)");
    EXPECT_EQ(agent::forms_to_json(page.actions).array, json(R"([
        {"ref": "@e1", "action": "/root", "method": "POST", "inputs": [
            {"ref": "@e0", "tag": "input", "name": "top", "type": ""},
            {"ref": "@e2", "tag": "button", "name": "", "type": "button"}]},
        {"ref": "@e3", "action": "/c", "method": "", "submit_ref": "@e5", "inputs": [
            {"ref": "@e4", "tag": "input", "name": "a", "type": ""},
            {"ref": "@e5", "tag": "input", "name": "s1", "type": "SUBMIT"},
            {"ref": "@e6", "tag": "button", "name": "s2", "type": ""},
            {"ref": "@e7", "tag": "select", "name": "d", "type": ""}]}])"));
    EXPECT_EQ(agent::forms_to_json(analyzed("<p>none</p>").actions).array, Json::array());
}

// The button `@e4` lies under B within A, so it is listed for both `/a` and `/b`, while `/b` does
// not take the input `@e3` from the section above it. The second section headed A is separate from
// the first, so its text area `@e6` is in no list. The same goes for `@e7` under "A-B".
TEST(Forms, TakeTheSectionsBelowThemAndNoSectionThatOnlySharesTheirPrefix) {
    const page::AnalyzedPage page = analyzed(R"(<input name=r1><form action=/root></form>
        <h1>A</h1><form action=/a></form><input name=x><h2>B</h2><button name=y>Y</button><form action=/b></form>
        <h1>A</h1><textarea name=z></textarea><h1>A-B</h1><select name=w></select>
        <h1>AB</h1><input name=v><form action=/ab></form><input name=r2>)");
    std::vector<std::string> listed;
    // Flattens each form to its action and refs, for example `/a: @e3 @e4`, so that one comparison
    // covers membership and order.
    for (const Json& form : agent::forms_to_json(page.actions).array) {
        std::string refs = form.at("action").get<std::string>() + ":";
        for (const Json& input : form.at("inputs"))
            refs += " " + input.at("ref").get<std::string>();
        listed.push_back(refs);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"/root: @e0", "/a: @e3 @e4", "/b: @e4", "/ab: @e8 @e10"}));
}

// The cap counts listed controls over all forms together. The three forms share one section with
// three controls, which makes 9 entries in full. A cap of 7 leaves 3, 3 and 1, and a cap of 6
// drops the third form altogether rather than listing it empty.
TEST(Forms, EndAtTheirCapInTheFormThatReachesIt) {
    const page::AnalyzedPage page = analyzed(R"(<h1>A</h1><form action=/1></form><form action=/2></form>
        <form action=/3></form><input name=x><button>Go</button><input name=y>)");
    const auto listed = [](const agent::FormsJson& forms) {
        std::vector<size_t> counts;
        for (const Json& form : forms.array)
            counts.push_back(form.at("inputs").size());
        return counts;
    };
    const struct {
        size_t cap;
        std::vector<size_t> counts;
        bool cut;
    } cases[] = {{9, {3, 3, 3}, false}, {8, {3, 3, 2}, true}, {6, {3, 3}, true},
                 {7, {3, 3, 1}, true},  {1, {1}, true},       {0, {}, true}};
    for (const auto& [cap, counts, cut] : cases) {
        const agent::FormsJson forms = agent::forms_to_json(page.actions, cap);
        EXPECT_EQ(listed(forms), counts) << cap;
        EXPECT_EQ(forms.cut, cut) << cap;
    }
    // The submitter is one of the listed controls, or there is none.
    EXPECT_EQ(agent::forms_to_json(page.actions, 8).array.at(2).at("submit_ref"), "@e4");
    EXPECT_FALSE(agent::forms_to_json(page.actions, 1).array.at(0).contains("submit_ref"));
    // Filling the cap exactly is not a cut as long as nothing was left out.
    EXPECT_FALSE(agent::forms_to_json(analyzed("<form><input></form>").actions, 1).cut);
}

TEST(Framework, InlineDataComesBeforeMarkup) {
    // Two cases also carry `data-reactroot`, and the more specific marker has to win over it. The
    // Svelte marker counts even inside a comment, while a `data-v-` attribute that follows a
    // newline is not taken as a sign of Vue.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"(<script id=__NEXT_DATA__ type=application/json>{}</script><div data-reactroot></div>)", "next.js"},
        {R"(<app-root ng-version="17"></app-root><div data-reactroot></div>)", "angular"},
        {"<!-- svelte-kit -->", "svelte"},
        {"<div\ndata-v-1>x</div>", "vanilla"},
        {R"(<div data-server-rendered="true"></div>)", "vue"},
        {"<p>plain</p>", "vanilla"},
    };
    for (const auto& [html, expected] : cases)
        EXPECT_EQ(agent::detect_framework(analyzed(std::string(html))), expected) << html;
}

TEST(ContentHash, IgnoresOrderButNotContent) {
    const auto hash = [](std::string_view html) {
        const page::AnalyzedPage page = analyzed(std::string(html));
        const Json forms = agent::forms_to_json(page.actions).array;
        return agent::page_snapshot_for_diff(page.tree.title, page.text, page.actions, forms).content_hash;
    };
    const std::string base = hash("<form action=/a><input name=x><input name=y></form>");
    // The prefix `blake3:` has 7 characters, and a 32-byte digest is 64 hexadecimal digits.
    EXPECT_EQ(base.size(), 7u + 64u);
    EXPECT_TRUE(base.starts_with("blake3:"));
    EXPECT_NE(base, hash("<form action=/a method=post><input name=x><input name=y></form>"));
    EXPECT_NE(base, hash("<form action=/a><input name=x><input name=z></form>"));

    // The same refs and names in another order hash alike.
    page::ActionList actions = analyzed("<button>A</button><button>B</button>").actions;
    const std::string forward = agent::page_snapshot_for_diff("t", "x", actions, Json::array()).content_hash;
    // Only the order of the list changes; each action keeps its ref and name. Title, text and
    // forms are the same in both calls.
    std::ranges::reverse(actions);
    EXPECT_EQ(agent::page_snapshot_for_diff("t", "x", actions, Json::array()).content_hash, forward);
    // An empty page still hashes its tags and separators.
    EXPECT_NE(agent::page_snapshot_for_diff("", "", {}, Json::array()).content_hash, "blake3:" + blake3_hex(""));
}

// With no baseline there is nothing to compare, so `since_matched` is false and the change flags
// stay false too, while each action counts as added. A caller must read `since_matched` before
// trusting those flags.
TEST(ContentHash, DeltaWithoutABaselineListsEveryAction) {
    const page::AnalyzedPage page = analyzed("<a href=/>Home</a><input>");
    const auto snapshot = agent::page_snapshot_for_diff("", "", page.actions, Json::array());
    EXPECT_EQ(agent::diff_page_snapshots(snapshot), json(R"({"since_matched": false,
        "actions_added": [{"name": "Home", "ref": "@e0"}, {"name": "", "ref": "@e1"}], "actions_removed": [],
        "forms_changed": false, "text_changed": false, "title_changed": false})"));
}

TEST(Cookies, ListTheResponsesOwnFirstAndThenTheJars) {
    page::AnalyzedPage page = analyzed("<p>x</p>");
    net::CookieJar jar;
    // Gives the same header to the page's own list and to the jar. The page keeps what the
    // response said, while the jar applies its rules, and the two lists drift apart from here.
    const auto respond = [&](std::string_view header) {
        page.cookies.push_back(net::parse_set_cookie(header).value().cookie);
        jar.store(page.url, header);
    };
    respond("kept=1");
    respond("changed=old");
    respond("gone=1");
    // Must appear in neither list below, because `HttpOnly` cookies are left out of both.
    respond("secret=1; HttpOnly");
    respond("wide=1; Domain=.shop.test");
    // Cookies that the jar refuses, and one for another path.
    respond("foreign=1; Domain=other.test");
    // Refused by the jar because the page was loaded over plain `http`.
    respond("secure=1; Secure");
    respond("elsewhere=1; Path=/other");
    // What the page's scripts then did.
    jar.store(page.url, "changed=new", net::CookieAccess::Script);
    // An age of 0 removes the cookie at once. It is therefore missing from the first list,
    // although the response set it, and still present in the second.
    jar.store(page.url, "gone=; Max-Age=0", net::CookieAccess::Script);
    jar.store(page.url, "late=1", net::CookieAccess::Script);
    // Guards the setup: the response set 8 cookies, of which the jar returns 5 for this address,
    // counting `late` and the hidden `secret`.
    ASSERT_TRUE(jar.matching(page.url).size() < page.cookies.size());

    // What the jar took is listed as it holds it now, what it refused as the response set it.
    EXPECT_EQ(agent::cookies_to_json(page, jar), json(R"([
        {"name": "kept", "value": "1", "domain": "shop.test", "path": "/", "host_only": true},
        {"name": "changed", "value": "new", "domain": "shop.test", "path": "/", "host_only": true},
        {"name": "wide", "value": "1", "domain": "shop.test", "path": "/", "host_only": false},
        {"name": "foreign", "value": "1", "domain": "other.test", "path": "/", "host_only": false},
        {"name": "secure", "value": "1", "domain": "shop.test", "path": "/", "host_only": true},
        {"name": "elsewhere", "value": "1", "domain": "shop.test", "path": "/other", "host_only": true},
        {"name": "late", "value": "1", "domain": "shop.test", "path": "/", "host_only": true}])"));
    // The batch row and the server's read list the response's alone, as the page was fetched.
    EXPECT_EQ(agent::response_cookies_to_json(page), json(R"([
        {"name": "kept", "value": "1", "domain": "shop.test", "path": "/", "host_only": true},
        {"name": "changed", "value": "old", "domain": "shop.test", "path": "/", "host_only": true},
        {"name": "gone", "value": "1", "domain": "shop.test", "path": "/", "host_only": true},
        {"name": "wide", "value": "1", "domain": "shop.test", "path": "/", "host_only": false},
        {"name": "foreign", "value": "1", "domain": "other.test", "path": "/", "host_only": false},
        {"name": "secure", "value": "1", "domain": "shop.test", "path": "/", "host_only": true},
        {"name": "elsewhere", "value": "1", "domain": "shop.test", "path": "/other", "host_only": true}])"));
}

} // namespace
} // namespace mavo::test
