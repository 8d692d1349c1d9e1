/*
 * Loads small Vue, jQuery and React apps, reads them, and then clicks or types in them. Each app
 * fetches its items after it starts, so the text is right only if scripts, requests and events
 * work together: the items show that the answer was rendered, and the counter or greeting that an
 * action reached the app's own state.
 */
#include "support/apps.h"
#include "support/json.h"
#include "support/process.h"
#include "support/site.h"

#include <gmock/gmock.h>

namespace mavo::test {
namespace {

using testing::HasSubstr;

constexpr std::string_view VUE_APP =
    R"(<div id="app"><h1>Items</h1><ul><li v-for="i in items" :key="i">{{ i }}</li></ul>
    <button @click="count++">Clicked {{ count }}</button></div>
    <script src="/vue.js"></script>
    <script>
    Vue.createApp({data: () => ({items: [], count: 0}),
                   mounted() { fetch('/api.json').then(r => r.json()).then(d => { this.items = d.items; }); }})
        .mount('#app');
    </script>)";

// `$.getJSON` goes through `XMLHttpRequest` where the Vue app calls `fetch`, so the two apps cover
// both ways of asking for the same items.
constexpr std::string_view JQUERY_APP = R"(<h1>Items</h1><ul id="list"></ul><button id="more">Clicked 0</button>
    <script src="/jquery.js"></script>
    <script>
    $(function () {
        $.getJSON('/api.json', function (d) { d.items.forEach(function (i) { $('<li>').text(i).appendTo('#list'); }); });
        var count = 0;
        $('#more').on('click', function () { count++; $(this).text('Clicked ' + count); });
    });
    </script>)";

TEST(Frameworks, VueAndJQueryRenderWhatTheyFetchAndUpdateOnAClick) {
    for (const std::string_view app : {VUE_APP, JQUERY_APP}) {
        Site site;
        // A site for each app, so that nothing is carried over from the one before.
        const std::string url = app_site(site, app);
        const Outcome read = run_mavo({"read", "--js-fetch", "--no-sign", url});
        ASSERT_EQ(read.status, 0) << read;
        EXPECT_EQ(read.json().at("partial"), false) << read;
        EXPECT_THAT(read.json().at("text").get<std::string>(), HasSubstr("Items alpha beta Clicked 0"));

        // `Clicked` is enough of the name to find the button both in Vue's raw template and with a
        // count filled in.
        const Outcome click = run_mavo({"click", url, "--js", "--text", "Clicked"});
        ASSERT_EQ(click.status, 0) << click;
        // The command loads the page for itself, so the count goes from 0 to 1, and the fetched
        // items are still there beside it.
        EXPECT_THAT(click.json().at("text").get<std::string>(), HasSubstr("alpha beta Clicked 1"));
        EXPECT_EQ(click.json().at("console"), Json::array());
    }
}

// React writes an updated text through `nodeValue`, and keeps a controlled input's value through its own setter.
TEST(Frameworks, ReactRendersWhatAnEffectFetchedAndTakesClicksAndTyping) {
    Site site;
    const std::string url = app_site(site, REACT_APP);
    const Outcome read = run_mavo({"read", "--js-fetch", "--no-sign", url});
    ASSERT_EQ(read.status, 0) << read;
    EXPECT_EQ(read.json().at("partial"), false) << read;
    EXPECT_THAT(read.json().at("text").get<std::string>(), HasSubstr("Items alpha beta State resolved Clicked 0"));

    const Outcome click = run_mavo({"click", url, "--js", "--text", "Clicked"});
    ASSERT_EQ(click.status, 0) << click;
    EXPECT_EQ(click.json().at("console"), Json::array());
    EXPECT_THAT(click.json().at("text").get<std::string>(), HasSubstr("Clicked 1"));
    const Outcome fill = run_mavo({"fill", url, "--js", "--selector", "#name", "Ada"});
    ASSERT_EQ(fill.status, 0) << fill;
    // The field would hold the text even if React had missed the typing; the greeting below is
    // what depends on its state.
    EXPECT_EQ(fill.json().at("value"), "Ada");
    // With handler properties on elements alone, React takes `input` events for unsupported and tries the old
    // `attachEvent` route once, on focus; that throws, and its key events still carry the text into its state.
    EXPECT_THAT(fill.json().at("text").get<std::string>(), HasSubstr("Hello Ada"));
}

} // namespace
} // namespace mavo::test
