/*
 * Drives the requests that page scripts make themselves, by fetch, XMLHttpRequest and form
 * submission, against a local site. Some tests record into a cassette and then hand the same
 * cassette to a second engine in replay mode. The rest check what a page observes when a request
 * cannot be answered or its JSON cannot be read, and which bytes a submitted form sends.
 */
#include "engine/js_engine.h"
#include "engine/session.h"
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

// Runs the same page and script under a given mode, so that a recording and its replay can be
// compared by result. Nothing waits between the two evaluations: both fetches and the XHR started
// by one of them must have settled by the time `seen` is read.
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
    // The 404 comes first although /items was requested earlier, because the items pass through a
    // further promise for r.json() before they are pushed.
    EXPECT_EQ(live, json(R"([404, "a", "b", "c"])"));
    const Json records = cassette->to_json()["records"];
    ASSERT_EQ(records.size(), 3U);
    // The records follow the order in which requests were made, not the order in which the page
    // saw the answers. /more is last since it is only sent once the items are in.
    const std::pair<std::string, std::string> order[] = {
        {"POST", site.url("/items")}, {"GET", site.url("/missing")}, {"GET", site.url("/more")}};
    for (size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(records[index]["method"], order[index].first) << index;
        EXPECT_EQ(records[index]["url"], order[index].second) << index;
    }

    site.stop();
    // The replay gets no client and the site is down, so equal results, order included, can only
    // come from the cassette.
    EXPECT_EQ(hydrate({FetchMode::Kind::Replay, std::nullopt, cassette}, page), live);
}

// With neither a client nor a cassette, both kinds of request must fail inside the page, where a
// script can catch them, and not as an error of the evaluation. The messages name "/x" and "/y" as
// the script wrote them, not as absolute URLs.
TEST(ScriptRequests, FailWithoutACassetteAndNameTheTextAsGiven) {
    JsEngine engine = JsEngine::create({.fetch_mode = FetchMode::deterministic_no_cassette()}).value();
    ASSERT_TRUE(engine.load_document("<p>page</p>", Url::parse("https://p.test/").value(), FetchPolicy::Skip));
    // The mark of the failure is defined on the request, past any setter on `Object.prototype`.
    const auto outcome = engine.eval(R"(
        Object.defineProperty(Object.prototype, '__mavoXhrError', {set() { throw new Error('caught'); }});
        const xhr = new XMLHttpRequest();
        const events = [];
        for (const type of ['readystatechange', 'error', 'loadend']) xhr.addEventListener(type, () => events.push(type));
        xhr.open('POST', '/x');
        xhr.send('b');
        fetch('/y').catch(error => [error.constructor.name, error.message, xhr.__mavoXhrError, events, xhr.readyState]);
    )");
    ASSERT_TRUE(outcome) << outcome.error().message;
    // The first readystatechange comes from open() and the second from the move to state 4,
    // followed by error and loadend. The fetch is made last, and by the time its rejection is
    // handled the XHR has already settled.
    EXPECT_EQ(outcome->value, json(R"([
        "Error", "fetch to /y not in cassette - mavo run with --record first",
        "xhr to /x not in cassette - mavo run with --record first",
        ["readystatechange", "readystatechange", "error", "loadend"], 4])"));
}

// A page that took `JSON.parse` away cannot have an answer read as JSON: the settling stops, and the page hears no
// "load"; a body that does not parse is no such fault.
TEST(ScriptRequests, StopSettlingAJsonAnswerWhenThePageHasNoJsonParse) {
    Site site;
    site.serve("/data", {200, "application/json", {}, R"({"a": 1})"});
    site.serve("/text", {200, "text/plain", {}, "not json"});
    const Url page = Url::parse(site.url("/dir/page.html")).value();
    // The first four rows break JSON.parse in different ways: by value, by removal, by replacing
    // JSON itself and by a getter that throws. The last two leave it alone and show the normal
    // outcome, where text that is not JSON gives a null response but still a "load".
    const struct {
        std::string_view spoil;
        std::string_view path;
        std::string_view outcome;
    } rows[] = {
        {"JSON.parse = 5", "/data", "engine error: resolve xhr: Error converting from js 'int' into type 'function'"},
        {"JSON.parse = undefined", "/data",
         "engine error: resolve xhr: Error converting from js 'undefined' into type 'function'"},
        {"globalThis.JSON = 'no'", "/data",
         "engine error: resolve xhr: Error converting from js 'string' into type 'object'"},
        {"Object.defineProperty(JSON, 'parse', {get() { throw new Error('no'); }})", "/data",
         "engine error: resolve xhr: no"},
        {"", "/text", R"(["load",null])"},
        {"", "/data", R"(["load",{"a":1}])"},
    };
    for (const auto& row : rows) {
        JsEngine engine =
            JsEngine::create({.fetch_mode = FetchMode::live(net::HttpClient(net::HttpOptions{}))}).value();
        ASSERT_TRUE(engine.load_document("<p>page</p>", page, FetchPolicy::Skip));
        // The first placeholder takes the path and the second the spoiling statement, which
        // therefore runs after send() and before the answer is settled. An empty one leaves a lone
        // semicolon. Any literal brace added to this script has to be doubled for fmt.
        const auto outcome = engine.eval(fmt::format(R"(
            globalThis.heard = [];
            const xhr = new XMLHttpRequest();
            xhr.open('GET', '{}');
            xhr.responseType = 'json';
            xhr.onload = () => heard.push('load', xhr.response);
            xhr.send();
            {};
            new Promise(resolve => xhr.onloadend = () => resolve(heard));
        )",
                                                     row.path, row.spoil));
        // A result is compared in its compact JSON form and an error by its message, so one column
        // serves both.
        const std::string got = outcome ? outcome->value.dump() : outcome.error().message;
        EXPECT_EQ(got, row.outcome) << row.spoil;
    }
}

// The page submits its own form when it loads, and the user then presses the button of the same form.
constexpr std::string_view SELF_SUBMITTING = R"(<form action="/sent" method="post">
    <textarea name="note">default</textarea><select name="size"><option>s</option><option>m</option></select>
    <button name="go" value="1">Go</button></form>
    <script>
    const form = document.querySelector('form');
    form.addEventListener('submit', () => console.log('listener'));
    form.querySelector('textarea').value = '';
    form.querySelector('select').value = 'm';
    form.submit();
    console.log(document.title || 'not navigated');
    </script>)";

// The script's submission goes out while the page loads, but the page stays in place and the
// request stays out of the cassette. Only the submission made through the session is recorded, so
// a replay holds what the user did and not what the page did by itself.
TEST(ScriptRequests, SendAPagesOwnFormSubmissionAtOnceAndRecordOnlyTheSubmitAction) {
    Site site;
    site.serve("/sent", {200, "text/html", {}, "<title>answer</title>"});
    const Url page = Url::parse(site.url("/dir/page.html")).value();
    auto cassette = std::make_shared<net::Cassette>();
    JsEngine engine = JsEngine::create({.fetch_mode = FetchMode{FetchMode::Kind::Recording,
                                                                net::HttpClient{net::HttpOptions{}}, cassette}})
                          .value();
    ASSERT_TRUE(engine.load_document(std::string(SELF_SUBMITTING), page, FetchPolicy::Skip));
    std::vector<std::string> console;
    for (const ConsoleMessage& message : engine.console_messages())
        console.push_back(message.args.at(0).get<std::string>());
    // "listener" is missing because form.submit() fires no submit event, and the last line of the
    // script still runs in the old document.
    EXPECT_EQ(console, std::vector<std::string>{"not navigated"});
    ASSERT_EQ(site.requests().size(), 1U);
    // The values set by the script are sent, not the defaults of the markup: an emptied textarea
    // still yields "note=", and size is "m". No button was pressed, so "go" is left out.
    EXPECT_EQ(site.requests()[0].body, "note=&size=m");
    EXPECT_EQ(cassette->to_json()["records"].size(), 0U);

    const auto submitted = session_submit_form(engine, {"form"});
    ASSERT_TRUE(submitted) << submitted.error().message;
    EXPECT_EQ(submitted->value.at("submitted"), true);
    // The same form is still there with its changed values, and the press adds only the button's
    // own entry at the end.
    EXPECT_EQ(site.requests().back().body, "note=&size=m&go=1");
    EXPECT_EQ(cassette->to_json()["records"].size(), 1U);

    JsEngine replay =
        JsEngine::create({.fetch_mode = FetchMode{FetchMode::Kind::Replay, std::nullopt, cassette}}).value();
    ASSERT_TRUE(replay.load_document("<p>page</p>", page, FetchPolicy::Skip));
    // In replay the page does not get this function, so there is nothing for a script to submit
    // through at once.
    EXPECT_EQ(replay.eval("typeof __mavoFormSubmitNow")->value, "undefined");
}

// Both submissions collect the same entries; only the button that was pressed adds its own, whatever the markup marks.
TEST(ScriptRequests, CollectTheSameEntriesForAScriptsSubmissionAndAUsersPress) {
    Site site;
    site.serve("/sent", {200, "text/html", {}, "<title>answer</title>"});
    JsEngine engine = JsEngine::create({.fetch_mode = FetchMode::live(net::HttpClient{net::HttpOptions{}})}).value();
    // The form holds one control of each kind that is easy to get wrong: no value given,
    // unchecked, multiple, empty file, disabled, and several kinds of button.
    ASSERT_TRUE(engine.load_document(R"(<form action="/sent" method="post">
        <input name="t" value="a"><input type="checkbox" name="c" checked><input type="radio" name="r" value="x">
        <select name="m" multiple><option selected>p</option><option value="" selected>q</option></select>
        <input type="file" name="f"><input type="image" name="i"><input type="submit" name="s" value="S">
        <input name="off" disabled value="z"><button type="submit" name="go" value="1">Go</button>
        <button type="submit" name="other" value="2" data-mavo-activator="1">Other</button></form>)",
                                     Url::parse(site.url("/page")).value(), FetchPolicy::Skip));
    ASSERT_TRUE(engine.eval("document.querySelector('form').submit()"));
    ASSERT_EQ(site.requests().size(), 1U);
    // A checkbox without a value sends "on", each selected option sends its own entry even when
    // empty, and a file input without a file sends an empty one. The unchecked radio, the disabled
    // input and all the buttons send nothing.
    EXPECT_EQ(site.requests()[0].body, "t=a&c=on&m=p&m=&f=");

    const auto submitted = session_submit_form(engine, {"form"});
    ASSERT_TRUE(submitted) << submitted.error().message;
    // Exactly one more request may have been made, and the indexing below relies on it.
    ASSERT_EQ(site.requests().size(), 2U);
    // The body equals the script's except for "go=1" from the first button element. The one that
    // carries the data-mavo-activator attribute in the markup adds nothing.
    EXPECT_EQ(site.requests()[1].body, "t=a&c=on&m=p&m=&f=&go=1");
}

} // namespace
} // namespace mavo::engine
