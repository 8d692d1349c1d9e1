#include "engine/js_engine.h"
#include "net/cassette.h"
#include "support/json.h"
#include "support/site.h"

#include <gmock/gmock.h>

// What a page's own requests do across a recording and its replay.
namespace mavo::engine {
namespace {

using test::json;
using test::Site;

// Loads its data by fetch and by XMLHttpRequest, relative to the page, the XHR only once the fetch has answered.
const std::string HYDRATE = R"(
    globalThis.seen = [];
    fetch('/items', {method: 'POST', body: 'q'}).then(r => r.json()).then(items => {
        seen.push(...items);
        const xhr = new XMLHttpRequest();
        xhr.open('GET', '/more');
        xhr.onload = () => seen.push(xhr.responseText);
        xhr.send();
    });
    fetch('/missing').then(r => seen.push(r.status));
)";

Json hydrate(const FetchMode& mode, const Url& page) {
    JsEngine engine = JsEngine::create({.fetch_mode = mode}).value();
    EXPECT_TRUE(engine.load_document("<p>page</p>", page, FetchPolicy::Skip)) << page.href();
    EXPECT_TRUE(engine.eval(HYDRATE));
    const auto outcome = engine.eval("seen");
    EXPECT_TRUE(outcome);
    return outcome ? outcome->value : Json();
}

TEST(ScriptRequests, RecordInTheOrderMadeAndReplayWithTheServerStopped) {
    Site site;
    site.serve("/items", {200, "application/json", {}, R"(["a", "b"])"});
    site.serve("/more", {200, "text/plain", {}, "c"});
    const Url page = Url::parse(site.url("/dir/page.html")).value();
    auto cassette = std::make_shared<net::Cassette>();

    const net::HttpClient client{net::HttpOptions{}};
    const Json live = hydrate({FetchMode::Kind::Recording, client, cassette}, page);
    EXPECT_EQ(live, json(R"([404, "a", "b", "c"])"));
    const Json records = cassette->to_json()["records"];
    ASSERT_EQ(records.size(), 3U);
    const std::pair<std::string, std::string> order[] = {
        {"POST", site.url("/items")}, {"GET", site.url("/missing")}, {"GET", site.url("/more")}};
    for (size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(records[index]["method"], order[index].first) << index;
        EXPECT_EQ(records[index]["url"], order[index].second) << index;
    }

    site.stop();
    EXPECT_EQ(hydrate({FetchMode::Kind::Replay, std::nullopt, cassette}, page), live);
}

TEST(ScriptRequests, FailWithoutACassetteAndNameTheTextAsGiven) {
    JsEngine engine = JsEngine::create({.fetch_mode = FetchMode::deterministic_no_cassette()}).value();
    ASSERT_TRUE(engine.load_document("<p>page</p>", Url::parse("https://p.test/").value(), FetchPolicy::Skip));
    const auto outcome = engine.eval(R"(
        const xhr = new XMLHttpRequest();
        const events = [];
        for (const type of ['readystatechange', 'error', 'loadend']) xhr.addEventListener(type, () => events.push(type));
        xhr.open('POST', '/x');
        xhr.send('b');
        fetch('/y').catch(error => [error.constructor.name, error.message, xhr.__mavoXhrError, events, xhr.readyState]);
    )");
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->value, json(R"([
        "Error", "fetch to /y not in cassette - mavo run with --record first",
        "xhr to /x not in cassette - mavo run with --record first",
        ["readystatechange", "readystatechange", "error", "loadend"], 4])"));
}

} // namespace
} // namespace mavo::engine
