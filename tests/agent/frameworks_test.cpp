#include "support/json.h"
#include "support/process.h"
#include "support/site.h"

#include <gmock/gmock.h>

namespace mavo::test {
namespace {

using testing::HasSubstr;

// Production bundles as their packages ship them, served beside a small app.
void serve_bundle(Site& site, const std::string& path, std::string_view file) {
    site.serve(path, {.type = "text/javascript", .body = contents_of(source_path(file))});
}

std::string app_site(Site& site, std::string_view body) {
    site.serve("/api.json", {.type = "application/json", .body = R"({"items": ["alpha", "beta"]})"});
    serve_bundle(site, "/react.js", "tests/node_modules/react/umd/react.production.min.js");
    serve_bundle(site, "/react-dom.js", "tests/node_modules/react-dom/umd/react-dom.production.min.js");
    serve_bundle(site, "/vue.js", "tests/node_modules/vue/dist/vue.global.prod.js");
    serve_bundle(site, "/jquery.js", "tests/node_modules/jquery/dist/jquery.min.js");
    return site.page("/",
                     fmt::format("<!doctype html><html><head><title>App</title></head><body>{}</body></html>", body));
}

constexpr std::string_view VUE_APP =
    R"(<div id="app"><h1>Items</h1><ul><li v-for="i in items" :key="i">{{ i }}</li></ul>
    <button @click="count++">Clicked {{ count }}</button></div>
    <script src="/vue.js"></script>
    <script>
    Vue.createApp({data: () => ({items: [], count: 0}),
                   mounted() { fetch('/api.json').then(r => r.json()).then(d => { this.items = d.items; }); }})
        .mount('#app');
    </script>)";

constexpr std::string_view JQUERY_APP = R"(<h1>Items</h1><ul id="list"></ul><button id="more">Clicked 0</button>
    <script src="/jquery.js"></script>
    <script>
    $(function () {
        $.getJSON('/api.json', function (d) { d.items.forEach(function (i) { $('<li>').text(i).appendTo('#list'); }); });
        var count = 0;
        $('#more').on('click', function () { count++; $(this).text('Clicked ' + count); });
    });
    </script>)";

constexpr std::string_view REACT_APP = R"(<div id="root"></div>
    <script src="/react.js"></script><script src="/react-dom.js"></script>
    <script>
    const h = React.createElement;
    function App() {
        const [items, setItems] = React.useState([]);
        const [ready, setReady] = React.useState('waiting');
        const [count, setCount] = React.useState(0);
        const [name, setName] = React.useState('');
        React.useEffect(() => { fetch('/api.json').then(r => r.json()).then(d => setItems(d.items)); }, []);
        React.useEffect(() => { Promise.resolve('resolved').then(setReady); }, []);
        return h('main', null, h('h1', null, 'Items'), h('ul', null, items.map(i => h('li', {key: i}, i))),
                 h('p', null, 'State ' + ready), h('button', {onClick: () => setCount(c => c + 1)}, 'Clicked ' + count),
                 h('input', {id: 'name', value: name, onChange: e => setName(e.target.value)}),
                 h('p', null, 'Hello ' + name));
    }
    ReactDOM.createRoot(document.getElementById('root')).render(h(App));
    </script>)";

TEST(Frameworks, VueAndJQueryRenderWhatTheyFetchAndUpdateOnAClick) {
    for (const std::string_view app : {VUE_APP, JQUERY_APP}) {
        Site site;
        const std::string url = app_site(site, app);
        const Outcome read = run_mavo({"read", "--js-fetch", "--no-sign", url});
        ASSERT_EQ(read.status, 0) << read;
        EXPECT_EQ(read.json().at("partial"), false) << read;
        EXPECT_THAT(read.json().at("text").get<std::string>(), HasSubstr("Items alpha beta Clicked 0"));

        const Outcome click = run_mavo({"click", url, "--js", "--text", "Clicked"});
        ASSERT_EQ(click.status, 0) << click;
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
    EXPECT_EQ(fill.json().at("value"), "Ada");
    // With handler properties on elements alone, React takes `input` events for unsupported and tries the old
    // `attachEvent` route once, on focus; that throws, and its key events still carry the text into its state.
    EXPECT_THAT(fill.json().at("text").get<std::string>(), HasSubstr("Hello Ada"));
}

} // namespace
} // namespace mavo::test
