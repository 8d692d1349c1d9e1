/*
 * Loads whole HTML pages into an engine and checks which scripts ran, in what order, and how each
 * was counted and reported. Page scripts write to a global array through a small prelude injected
 * before them. The load helper takes the report, console and failures right after loading, and the
 * tests then read the array back with a further evaluation. Sources come from the engine's module
 * table, from a local test site or from a recorded cassette.
 */
#include "engine/engine_state.h"
#include "engine/js_engine.h"
#include "support/json.h"
#include "support/site.h"

#include <gmock/gmock.h>

namespace mavo::engine {
namespace {

using test::json;
using test::Site;
using testing::HasSubstr;

const Url PAGE_URL = Url::parse("https://p.test/dir/page.html").value();

/// A stand-in for the document until there is one, so that `document.currentScript` can be seen.
const std::string PRELUDE = "globalThis.order = []; globalThis.log = x => order.push(x);"
                            "if (typeof document === 'undefined') globalThis.document = {};";

// Copies of what one load left behind, taken before any later evaluation on the same engine.
struct Load {
    Json report;
    Json console;
    std::vector<ScriptFailure> failures;
};

// The prelude runs as an injected script on each call, so a second load on the same engine starts
// with an empty `order`.
Load load(JsEngine& engine, std::string_view html, FetchPolicy policy = FetchPolicy::Skip, const Url& url = PAGE_URL) {
    const auto report = engine.load_document(html, url, policy, std::span(&PRELUDE, 1));
    EXPECT_TRUE(report) << report.error().message;
    // EXPECT_TRUE records the failure but does not leave the function, and a failed result has no
    // report to read.
    if (!report)
        return {};
    return {report->to_json(), web::console_entries_to_json(engine.console_messages()), engine.script_failures()};
}

// A failed evaluation is recorded and gives the string "failed", so the caller's comparison fails
// too instead of reading a missing value.
Json value_of(JsEngine& engine, std::string_view source) {
    auto outcome = engine.eval(source);
    EXPECT_TRUE(outcome) << source << ": " << outcome.error().message;
    return outcome ? outcome->value : Json("failed");
}

// The whole object is compared, so a report with a key too many or too few fails as well as one
// with a wrong number.
Json counters(uint64_t executed, uint64_t with_error, uint64_t external, uint64_t skipped) {
    return {{"executed", executed},
            {"executed_with_error", with_error},
            {"external_handled", external},
            {"skipped_non_script_type", skipped}};
}

// Modules are not put off until after the classic scripts: the first module logs before the script
// that follows it. The import map is the exception to document order, as it stands near the end
// and still serves that first module.
TEST(PageScripts, RunInOnePassInDocumentOrder) {
    JsEngine engine = JsEngine::create().value();
    // The key is the resolved URL, not the specifier "lib". It has to be there before the load,
    // since this engine is created without a fetch mode.
    engine.state().module_sources["https://p.test/lib.js"] = "export const x = 'mapped';";
    const Load loaded = load(engine, R"html(
        <script type="module">import {x} from 'lib'; log('module ' + x + ' ' + document.currentScript)</script>
        <script>const s = document.currentScript; log([s.tagName, s.src, s.getAttribute('src')].join())</script>
        <script type=" MODULE ">log('spaced module')</script>
        <script type="TEXT/JavaScript">log('upper')</script>
        <script type="text/javascript;charset=utf-8">log('never')</script><script type="text/babel">log('never')</script>
        <script src="   ">log('blank src')</script>
        <script>throw new RangeError('boom')</script>
        <script>log('after the throw: ' + document.currentScript.src)</script>
        <script type="importmap">{"imports": {"lib": "/lib.js"}}</script>
        <script type="importmap">{"imports": {"lib": "/other.js"}}</script>)html");

    // currentScript is null inside a module and again once the load is over, but is the element
    // while a classic script runs. A src of blanks counts as no src, so the inline text runs.
    EXPECT_EQ(value_of(engine, "[order, document.currentScript]"),
              json(R"([["module mapped null", "SCRIPT,,", "spaced module", "upper", "blank src", "after the throw: "],
                       null])"));
    // Eleven scripts in all: six ran, one threw, and four were passed over, namely the type with a
    // charset parameter, the Babel one and both import maps.
    EXPECT_EQ(loaded.report, counters(6, 1, 0, 4));
    ASSERT_EQ(loaded.failures.size(), 1U);
    EXPECT_EQ(loaded.failures[0].reason_text(), "script_crash");
    EXPECT_THAT(loaded.failures[0].message, testing::StartsWith("boom\n    at "));
    // An inline script has no address of its own, so its failure carries no URL.
    EXPECT_EQ(loaded.failures[0].url, std::nullopt);
    EXPECT_EQ(loaded.console.size(), 1U);

    // A second load on the same engine starts its counters, console and failures afresh.
    const Load empty = load(engine, "<p>no scripts</p>");
    EXPECT_EQ(empty.report, counters(0, 0, 0, 0));
    EXPECT_EQ(empty.console, json("[]"));
    EXPECT_TRUE(empty.failures.empty());
}

// The first load installs a map and the second brings one that is cut off in the middle. The
// module in the second page can only resolve "lib" if the earlier map outlived both the new load
// and the parse error.
TEST(PageScripts, KeepTheOldImportMapWhenTheNewOneIsBad) {
    JsEngine engine = JsEngine::create().value();
    engine.state().module_sources["https://p.test/lib.js"] = "export const x = 'first map';";
    load(engine, R"html(<script type="importmap">{"imports": {"lib": "/lib.js"}}</script>)html");
    const Load loaded = load(engine, R"html(<script type="importmap">{"imports": </script>
        <script type="module">import {x} from 'lib'; log(x)</script>)html");

    EXPECT_EQ(value_of(engine, "order"), json(R"(["first map"])"));
    // The broken map still counts as a skipped type, beside the one module that ran. Its error
    // appears among the failures, not in executed_with_error.
    EXPECT_EQ(loaded.report, counters(1, 0, 0, 1));
    ASSERT_EQ(loaded.failures.size(), 1U);
    EXPECT_EQ(loaded.failures[0].reason_text(), "importmap_parse_error");
    EXPECT_THAT(
        loaded.failures[0].message,
        testing::StartsWith("mavo: <script type=\"importmap\"> failed to parse: import map is not valid JSON: "));
}

// The same six linked scripts are loaded first in four setups that must not fetch, then in one
// that does. Each quiet setup has to account for every script without running it.
TEST(PageScripts, TreatLinkedScriptsAsThePolicyAndTheClientSay) {
    Site site;
    site.serve("/lib.js",
               {.type = "text/javascript",
                .body = "log(document.currentScript.src + ' ' + document.currentScript.getAttribute('SRC'))"});
    site.serve("/mod.js", {.type = "text/javascript", .body = "import {dep} from './dep.js'; log('module ' + dep)"});
    site.serve("/dep.js", {.type = "text/javascript", .body = "export const dep = 'dep';"});
    site.serve("/throws.js", {.type = "text/javascript", .body = "throw new Error('linked')"});
    const std::string html = R"html(<script src="/lib.js"></script><script src="/missing.js"></script>
        <script src="data:text/javascript,log('data')"></script><script src="DATA:text/javascript,log(1)"></script>
        <script type="module" src="mod.js"></script><script src="/throws.js"></script>)html";
    const Url url = Url::parse(site.url("/page.html")).value();
    const net::FetchEngine fetcher;

    struct Case {
        std::optional<FetchMode> mode;
        FetchPolicy policy;
        const char* first_line;
    };
    // The second row has a client but the policy forbids its use. The last two ask for fetching
    // without a usable client, and a deterministic mode without a cassette is reported just like
    // having no mode at all.
    const Case quiet[] = {
        {std::nullopt, FetchPolicy::Skip,
         "mavo: skipped external script <script src=\"/lib.js\"> (pass --js-fetch to enable subresource fetch)"},
        {FetchMode::of(fetcher), FetchPolicy::Disabled,
         "mavo: external script fetch disabled. Wanted <script src=\"/lib.js\">"},
        {std::nullopt, FetchPolicy::Fetch,
         "mavo: <script src=\"/lib.js\"> wanted Fetch policy but engine has no fetch client (build with "
         "JsEngine::new_with_fetch)"},
        {FetchMode::deterministic_no_cassette(), FetchPolicy::Fetch,
         "mavo: <script src=\"/lib.js\"> wanted Fetch policy but engine has no fetch client (build with "
         "JsEngine::new_with_fetch)"},
    };
    for (const Case& row : quiet) {
        JsEngine engine = JsEngine::create({.fetch_mode = row.mode}).value();
        const Load loaded = load(engine, html, row.policy, url);
        // Linked scripts count as external_handled even when they are not fetched, the two data
        // URLs included, which makes six.
        EXPECT_EQ(loaded.report, counters(0, 0, 6, 0)) << row.first_line;
        EXPECT_EQ(loaded.console.size(), 6U) << row.first_line;
        EXPECT_EQ(loaded.console[0]["args"][0], row.first_line);
        // Index 4 is the module. Its message quotes the type attribute too, and the src as
        // written, not resolved.
        EXPECT_THAT(loaded.console[4]["args"][0].get<std::string>(),
                    HasSubstr("<script type=\"module\" src=\"mod.js\">"))
            << row.first_line;
        EXPECT_TRUE(loaded.failures.empty()) << row.first_line;
        EXPECT_EQ(value_of(engine, "order"), json("[]")) << row.first_line;
    }
    // Checked after all four rows, so it also covers the one that was given a working client.
    EXPECT_TRUE(site.requests().empty());

    JsEngine engine = JsEngine::create({.fetch_mode = FetchMode::of(fetcher)}).value();
    const Load loaded = load(engine, html, FetchPolicy::Fetch, url);
    const std::string lib = site.url("/lib.js");
    // The src property gives the absolute URL while getAttribute gives the text of the markup, and
    // finds it under the upper-case name "SRC" as well. The module's "mod.js" and its import
    // "./dep.js" are both resolved and fetched.
    EXPECT_EQ(value_of(engine, "order"), json(fmt::format(R"(["{} /lib.js", "data", "module dep"])", lib)));
    // All six are external. /lib.js, the first data URL and the module ran, /throws.js threw, and
    // the two whose fetch failed appear in neither executed counter: 3 + 1 + 2 = 6.
    EXPECT_EQ(loaded.report, counters(3, 1, 6, 0));
    // This has to stop the test on a mismatch, because the loop below indexes three failures.
    ASSERT_EQ(loaded.failures.size(), 3U);
    // Failures follow document order here. The script written with "DATA:" ends as a failed fetch,
    // and its URL is reported with the scheme in lower case.
    const std::pair<std::string, std::string> failures[] = {
        {"fetch_failed", site.url("/missing.js")},
        {"fetch_failed", "data:text/javascript,log(1)"},
        {"script_crash", site.url("/throws.js")},
    };
    for (size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(loaded.failures[index].reason_text(), failures[index].first) << index;
        EXPECT_EQ(loaded.failures[index].url, failures[index].second) << index;
    }
    EXPECT_EQ(loaded.failures[0].message, "HTTP 404");
    EXPECT_EQ(loaded.console[0]["args"][0], "mavo: <script src=\"/missing.js\"> fetch failed: HTTP 404");
    EXPECT_THAT(loaded.console[2]["args"][0].get<std::string>(),
                testing::StartsWith("<script src=\"/throws.js\"> threw: linked\n    at "));
}

// A module may fail while it is evaluated, in a later job or after a timer. Each of these must
// move it to executed_with_error exactly once, with one failure and one console entry.
TEST(PageScripts, CountAModuleThatThrowsOnceWhenEverItThrows) {
    JsEngine engine = JsEngine::create().value();
    engine.state().module_sources["https://p.test/throws.js"] = "throw new Error('imported')";
    const Load loaded = load(engine, R"html(
        <script type="module">throw new Error('at once')</script>
        <script type="module">await null; throw new Error('after a job')</script>
        <script type="module">await new Promise(r => setTimeout(r, 0)); throw new Error('after a timer')</script>
        <script type="module">import '/throws.js'</script>
        <script type="module">await new Promise(() => {}); throw new Error('never')</script>
        <script type="module">log('fine')</script>)html");

    // Four modules throw. The one whose await never settles counts as executed, beside the one
    // that logs "fine", and does not hold up the load.
    EXPECT_EQ(loaded.report, counters(2, 4, 0, 0));
    std::vector<std::string> messages;
    for (const ScriptFailure& failure : loaded.failures) {
        EXPECT_EQ(failure.reason_text(), "script_crash") << failure.message;
        messages.push_back(failure.message);
    }
    // Failures come in the order they surface, not in document order. The failed import is the
    // fourth script but precedes the second, whose error waits for a job, and the timer's error
    // comes last.
    EXPECT_THAT(messages, testing::ElementsAre(HasSubstr("at once"), HasSubstr("imported"), HasSubstr("after a job"),
                                               HasSubstr("after a timer")));
    EXPECT_EQ(loaded.console.size(), 4U) << loaded.console;
    EXPECT_EQ(value_of(engine, "order"), json(R"(["fine"])"));
}

TEST(PageScripts, RunPastANulByte) {
    Site site;
    // The length is given because a string built from a plain literal would end at the NUL byte.
    // The source is 24 bytes long with the NUL counted, and the inline page text below is 41.
    site.serve("/nul.js", {.type = "text/javascript", .body = std::string("log('linked\0nul'.length)", 24)});
    site.serve("/nul-mod.js", {.type = "text/javascript", .body = std::string("log('module\0nul'.length)", 24)});
    const std::string html =
        std::string("<script>log('inline\0nul'.length)</script>", 41) +
        R"html(<script src="/nul.js"></script><script src="data:text/javascript,log('a%00b'.length)">
                                </script><script type="module" src="/nul-mod.js"></script><script>log('end')</script>)html";
    const net::FetchEngine fetcher;
    JsEngine engine = JsEngine::create({.fetch_mode = FetchMode::of(fetcher)}).value();
    const Load loaded = load(engine, html, FetchPolicy::Fetch, Url::parse(site.url("/")).value());

    // The parser makes the inline one a replacement character; fetched sources keep theirs.
    EXPECT_EQ(value_of(engine, "order"), json("[10, 10, 3, 10, \"end\"]"));
    EXPECT_EQ(loaded.report, counters(5, 0, 3, 0));
}

// One page reaches modules by a src, a static import, a dynamic import and the global `import`
// function. All of them must go through the cassette, or the replay could not match the live run
// once the site is stopped.
TEST(PageScripts, RecordModulesAndReplayThemWithoutTheNetwork) {
    Site site;
    site.serve("/mod.js", {.type = "text/javascript", .body = "import {dep} from './dep.js'; log('static ' + dep)"});
    site.serve("/dep.js", {.type = "text/javascript", .body = "export const dep = 'dep';"});
    site.serve("/late.js", {.type = "text/javascript", .body = "export default 'late';"});
    const std::string html = R"html(<script type="module" src="/mod.js"></script>
        <script type="module">const late = await import('/late.js'); log(late.default)</script>
        <script>globalThis.import('/late.js').then(m => log('global ' + m.default))</script>)html";
    const Url url = Url::parse(site.url("/page.html")).value();
    // The module's own await takes more jobs than the classic script's `then`.
    const auto expected = json(R"(["static dep", "global late", "late"])");

    const net::FetchEngine recorder({.mode = net::CassetteMode::Recording});
    {
        // The recording engine ends with this block, so the replay cannot draw on modules it has
        // already loaded.
        JsEngine engine = JsEngine::create({.fetch_mode = FetchMode::of(recorder)}).value();
        const Load loaded = load(engine, html, FetchPolicy::Fetch, url);
        EXPECT_EQ(loaded.report, counters(3, 0, 1, 0));
        EXPECT_EQ(value_of(engine, "order"), expected);
    }
    std::vector<std::string> recorded;
    const Json cassette = recorder.cassette()->to_json();
    for (const Json& record : cassette["records"])
        recorded.push_back(record["url"]);
    // /late.js is imported by two scripts but may be recorded only once. The order is left open;
    // the matcher still insists on exactly these three.
    EXPECT_THAT(recorded,
                testing::UnorderedElementsAre(site.url("/mod.js"), site.url("/dep.js"), site.url("/late.js")));

    // From here on nothing answers at these addresses, so the second run depends on what the
    // cassette holds.
    site.stop();
    const net::FetchEngine replayer({.mode = net::CassetteMode::Replay, .cassette = recorder.cassette()});
    JsEngine engine = JsEngine::create({.fetch_mode = FetchMode::of(replayer)}).value();
    const Load loaded = load(engine, html, FetchPolicy::Fetch, url);
    EXPECT_EQ(loaded.report, counters(3, 0, 1, 0));
    EXPECT_EQ(value_of(engine, "order"), expected);
    EXPECT_TRUE(loaded.failures.empty());
}

// A failing injected script ends the load with an error before any page script runs. These cases
// call load_document directly, because the helper would inject its own prelude.
TEST(PageLoads, StopAtTheFirstInjectedScriptThatFails) {
    // The number in the message counts from one. An Error with an empty message and a thrown value
    // that is no Error each get a wording of their own.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"globalThis.first = 1", "throw new Error('boom')"}, "--inject-script #2 threw: boom"},
        {{"throw new Error('')"}, "--inject-script #1 threw: <unknown exception>"},
        {{"throw 'text'"}, "--inject-script #1 threw a non-Error value"},
    };
    for (const auto& [scripts, message] : cases) {
        JsEngine engine = JsEngine::create().value();
        const auto report =
            engine.load_document("<script>globalThis.page = 1</script>", PAGE_URL, FetchPolicy::Skip, scripts);
        ASSERT_FALSE(report) << message;
        EXPECT_EQ(report.error().message, std::string("engine error: ") + message);
        // With two scripts the first has already set `first`, and that stays although the load
        // failed. `page` is undefined in each row, which shows that the page's own script did not
        // run.
        EXPECT_EQ(value_of(engine, "[typeof first, typeof page]"),
                  json(scripts.size() == 2 ? R"(["number", "undefined"])" : R"(["undefined", "undefined"])"));
    }
}

// Navigation takes no policy here and leaves linked scripts alone even though the engine can
// fetch. Module imports are still fetched, and the import map of the first page still applies.
TEST(PageLoads, NavigateWithoutLinkedScriptsKeepingTheImportMap) {
    Site site;
    site.serve("/lib.js", {.type = "text/javascript", .body = "log('linked')"});
    site.serve("/mapped.js", {.type = "text/javascript", .body = "export default 'mapped';"});
    const net::FetchEngine fetcher;
    JsEngine engine = JsEngine::create({.fetch_mode = FetchMode::of(fetcher)}).value();
    const std::string html = R"html(<script type="importmap">{"imports": {"lib": "/mapped.js"}}</script>
        <script src="/lib.js"></script><script>throw 1</script>)html";
    const Load first = load(engine, html, FetchPolicy::Fetch, Url::parse(site.url("/a.html")).value());
    // /lib.js ran, `throw 1` failed, one script was external and the import map was skipped.
    EXPECT_EQ(first.report, counters(1, 1, 1, 1));

    const auto report = engine.navigate(R"html(<script src="/lib.js"></script>
        <script type="module">import word from 'lib'; log(word)</script>)html",
                                        Url::parse(site.url("/b.html")).value());
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(report->to_json(), counters(1, 0, 1, 0));
    // navigate returns its own counts, while script_report still gives those of load_document. The
    // failures and the console, by contrast, belong to the new page.
    EXPECT_EQ(engine.script_report().to_json(), first.report);
    EXPECT_EQ(engine.url().href(), site.url("/b.html"));
    EXPECT_TRUE(engine.script_failures().empty());
    const Json console = web::console_entries_to_json(engine.console_messages());
    ASSERT_EQ(console.size(), 1U);
    EXPECT_THAT(console[0]["args"][0].get<std::string>(), HasSubstr("mavo: skipped external script"));
    // navigate injects no prelude, so `order` is the array of the first page carried over. A
    // second "linked" would mean that /lib.js had been run again.
    EXPECT_EQ(value_of(engine, "order"), json(R"(["linked", "mapped"])"));
}

} // namespace
} // namespace mavo::engine
