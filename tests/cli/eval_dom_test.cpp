/*
 * Loads pages from a local Site through the eval-dom verb and checks what the verb reports once
 * the page's scripts have run and the given code has been evaluated in the same page. The result
 * is JSON with the value, the URL, the page's console and counters of its scripts. When the code
 * or a page script runs into an error that ends the evaluation, the JSON holds an error and the
 * URL but no counters. A page that cannot be fetched gives only a message on standard error.
 */
#include "support/json.h"
#include "support/process.h"
#include "support/site.h"

#include <gmock/gmock.h>

#include <chrono>

namespace mavo::test {
namespace {

using testing::HasSubstr;

TEST(EvalDom, RunsThePageScriptsAndThenTheCode) {
    Site site;
    site.serve("/lib.js", {.type = "text/javascript", .body = "globalThis.fromLib = 'lib';"});
    site.serve("/mod.js", {.type = "text/javascript", .body = "export const word = 'module';"});
    const std::string url = site.page("/p.html", R"(<script>console.log('inline'); var a = 1;</script>
        <script src="/lib.js"></script>
        <script type="module">import {word} from '/mod.js'; globalThis.word = word;</script>
        <script type="module">throw new Error('module body')</script>
        <script>throw 42</script><script type="text/plain">nothing</script>)");

    // typeof yields "undefined" for a name that was never declared, where naming it directly would
    // throw.
    const Outcome skipped = run_mavo({"eval-dom", url, "[a, typeof fromLib, typeof word]"});
    EXPECT_EQ(skipped.status, 0) << skipped;
    const Json result = skipped.json();
    EXPECT_EQ(result["value"], json(R"([1, "undefined", "undefined"])"));
    EXPECT_EQ(result["url"], url);
    // The module that imports is one of the three that fail: without `--js-fetch` it has nothing to import.
    EXPECT_EQ(result["scripts"], json(R"({"executed": 1, "executed_with_error": 3, "external_handled": 1,
                                          "skipped_non_script_type": 1})"));
    // The console keeps the order of the page: the inline script logs before the external one is
    // passed over with a warning.
    EXPECT_EQ(result["console"][0], json(R"({"args": ["inline"], "level": "log"})"));
    EXPECT_EQ(result["console"][1]["level"], "warn");
    EXPECT_THAT(result["console"][1]["args"][0].get<std::string>(), HasSubstr("skipped external script"));

    const Outcome fetched = run_mavo({"eval-dom", "--no-js-fetch", "--js-fetch", url, "[fromLib, word]"});
    EXPECT_EQ(fetched.json()["value"], json(R"(["lib", "module"])")) << fetched;
    // The page has six script elements, yet the counters add up to 7, because a fetched external
    // script counts both as handled and as executed. The three executed are the inline one,
    // /lib.js and the importing module; the other module and the throw of 42 are the two errors.
    EXPECT_EQ(fetched.json()["scripts"], json(R"({"executed": 3, "executed_with_error": 2, "external_handled": 1,
                                                   "skipped_non_script_type": 1})"));

    // Fetching last wins; a seed keeps every request of the page from the network.
    const Json seeded = run_mavo({"eval-dom", "--js-fetch", "--seed", "7", url, "typeof fromLib"}).json();
    EXPECT_EQ(seeded["value"], "undefined");
    EXPECT_EQ(run_mavo({"eval-dom", "--js-fetch", "--no-js-fetch", url, "typeof fromLib"}).json()["value"],
              "undefined");
}

// A page that comes from outside may not use its scripts to reach this machine: the guard sees script requests too.
TEST(EvalDom, TheGuardRefusesWhatAScriptAsksOfAPrivateAddress) {
    Site site;
    site.serve("/data.json", {.type = "application/json", .body = "{}"});
    const std::string code = fmt::format("fetch('{}').then(r => r.status, e => String(e))", site.url("/data.json"));
    // The page is a data URL, so loading it asks nothing of the site, and the fetch in the code is
    // the only request that the guard can meet.
    const Words page = {"eval-dom", "--js-fetch", "data:text/html,<p>outside</p>", code};

    EXPECT_EQ(run_mavo(page).json()["value"], 200);
    Words guarded = page;
    // The flag goes in behind the verb, which is the first word.
    guarded.insert(guarded.begin() + 1, "--no-private-networks");
    const Outcome refused = run_mavo(guarded);
    // The code handles the rejection itself and turns it into a string, so the refusal is an
    // ordinary value and the run succeeds.
    EXPECT_EQ(refused.status, 0) << refused;
    EXPECT_THAT(refused.json()["value"].get<std::string>(), HasSubstr("TypeError: fetch: private_network_blocked: "));
    EXPECT_EQ(site.requests().size(), 1u) << "only the unguarded run reached the site";
}

TEST(EvalDom, KeepsThePageConsoleAndEvaluatesErrorPages) {
    Site site;
    // An error status does not stop the evaluation: the body of the 404 answer is loaded and its
    // scripts run.
    site.serve("/gone", {.status = 404, .body = "<script>console.error('404 page'); var seen = true</script>"});
    const std::pair<const char*, const char*> cases[] = {
        {"", "null"},
        {"seen", "true"},
    };
    // Empty code evaluates to null. A var of a page script is a global, which the code can read by
    // name.
    for (const auto& [code, value] : cases) {
        const Outcome outcome = run_mavo({"eval-dom", site.url("/gone"), code});
        EXPECT_EQ(outcome.status, 0) << code << outcome;
        EXPECT_EQ(outcome.json()["value"], json(value)) << code;
        EXPECT_EQ(outcome.json()["console"], json(R"([{"args": ["404 page"], "level": "error"}])")) << code;
    }
}

TEST(EvalDom, FailsWithTheUrlAndWithoutTheCounters) {
    Site site;
    const std::string url = site.page("/p.html", "<script>var page = 1</script>");
    const Outcome outcome = run_mavo({"eval-dom", url, "throw new TypeError('late')"});
    EXPECT_EQ(outcome.status, 1);
    const Json result = outcome.json();
    EXPECT_EQ(result["url"], url);
    // The counters are left out although the page's script had already run when the code threw.
    EXPECT_FALSE(result.contains("scripts"));
    EXPECT_EQ(result["error"]["kind"], "exception");
    EXPECT_EQ(result["error"]["message"], "late");
}

TEST(EvalDom, StopsSlowPageScriptsAtTheTimeout) {
    Site site;
    // The page's own catch does not keep the interruption from ending the load.
    const std::string url = site.page("/p.html", "<script>try { for (;;) {} } catch (e) {}</script><script>1</script>");
    const Outcome outcome = run_mavo({"eval-dom", "--js-timeout", "100ms", url, "1"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.json()["error"]["kind"], "timeout");
    EXPECT_EQ(outcome.json()["error"]["timeout_ms"], 100);
    EXPECT_EQ(outcome.json()["url"], url);
    // The timeout struck during the load, before the code had its turn, and the result has the
    // same shape as a failure of the code itself.
    EXPECT_FALSE(outcome.json().contains("scripts"));
}

TEST(EvalDom, EndsEveryLongNativeLoopAtTheTimeout) {
    Site site;
    const std::string url = site.page("/p.html", "<p>x</p>");
    // Each of these runs for half a minute or more inside one native call, unless that call polls. Building the long
    // list takes a tenth of the timeout.
    const char* const cases[] = {
        "const x = new XMLHttpRequest(); x.open('GET', '/p.html'); x.__headers.length = 2 ** 32 - 1; x.send()",
        "const h = []; h.length = 2 ** 32 - 1; fetch('/p.html', {headers: h})",
        "document.body.innerHTML = '<i></i>'.repeat(2e5);"
        "document.querySelectorAll(Array.from({length: 2e4}, (_, i) => 'x' + i).join())",
    };
    // Two of the cases set the greatest length a JavaScript array can have, 2 ** 32 - 1, without
    // storing that many elements, so the time goes into the native loop that walks it.
    for (const char* code : cases) {
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = run_mavo({"eval-dom", "--js-fetch", "--js-timeout", "1s", url, code});
        // Far above the timeout of 1 s, to allow for a slow machine, and far below what an
        // unpolled loop would take.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << code;
        EXPECT_EQ(outcome.status, 1) << code;
        EXPECT_EQ(outcome.json()["error"]["kind"], "timeout") << outcome;
    }
}

TEST(EvalDom, APageThatInsertsBesideTheChildrenOfATemplateLeavesASoundTree) {
    Site site;
    // Each adjacent insertion once went into the contents while it linked the nodes into the template's own list, so
    // that the later calls tied a loop which every walk then followed for ever.
    const std::string url = site.page("/p.html", R"(<body><script>
        const t = document.createElement('template');
        const [a, b, c] = ['a', 'b', 'c'].map(name => t.appendChild(document.createElement(name)));
        a.insertAdjacentHTML('afterend', '<u></u>');
        t.appendChild(a);
        a.insertAdjacentHTML('afterend', '<u></u>');
        t.appendChild(a);
        t.removeChild(a);
        t.firstChild.remove();
        t.innerHTML = '<p></p>';
        t.firstChild.remove();
        document.body.appendChild(t);
        document.body.dataset.seen = t.childNodes.length + document.querySelectorAll('*').length;
    </script></body>)");
    const Outcome read = run_mavo({"read", "--no-sign", url});
    EXPECT_EQ(read.status, 0) << read;
    // An exception in any of the script's steps would leave the tree half changed, so the script
    // has to run to its end for the result to mean anything.
    EXPECT_EQ(read.json()["scripts"]["executed_with_error"], 0) << read;
    EXPECT_EQ(read.json()["partial"], false) << read;
    const Outcome evaluated = run_mavo({"eval-dom", "--js-timeout", "20s", url,
                                        "const found = document.querySelector('template');"
                                        "[found.childNodes.map(n => n.nodeName).join(), found.innerHTML,"
                                        " document.body.dataset.seen]"});
    // appendChild puts nodes in the template's own list, while innerHTML sets its separate
    // contents. The list goes from A,B,C to U,B,C,U once A is removed; the two removals of the
    // first child leave C,U, and the P stays in the contents. The 9 is 2 child nodes plus 7
    // elements in the document: html, head, body, script, template, c and u. It is a string
    // because dataset stores strings.
    EXPECT_EQ(evaluated.json()["value"], json(R"(["C,U", "<p></p>", "9"])")) << evaluated;
}

TEST(EvalDom, ChecksTheArgumentsBeforeTheNetwork) {
    const Outcome control = run_mavo({"eval-dom", "http://a.test/\tx", ""});
    EXPECT_EQ(control.status, 2);
    EXPECT_THAT(control.err, HasSubstr("first at byte 14"));
    EXPECT_EQ(control.json()["error"]["code"], "invalid_url");

    const Outcome missing = run_mavo({"eval-dom", "http://a.test/"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.json()["error"]["code"], "missing_arg");
    // The usage names the form that reads the code from standard input, for which a dash stands in
    // place of the code.
    EXPECT_THAT(missing.err, HasSubstr("<url> -  < script.js"));
}

TEST(EvalDom, ReportsAFailedFetch) {
    Site site;
    const std::string url = site.url("/");
    // The URL is taken while the site is up, so it names a port where nothing answers after the
    // stop.
    site.stop();
    const Outcome outcome = run_mavo({"eval-dom", url, "1"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr("fetch failed: "));
    EXPECT_EQ(outcome.out, "");
}

} // namespace
} // namespace mavo::test
