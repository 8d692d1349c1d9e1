/*
 * Runs the `click`, `fill` and `submit` commands on small pages, served by a local `Site` or held
 * in a `data:` URL, and checks the exit status, the JSON result and the error text. Listeners in
 * the pages report through the title or the console, and several routes echo the body they were
 * sent, so a test sees an action as the page and the server saw it. Status 2 goes with bad
 * arguments and with locators that do not settle on one element, status 1 with an element or a
 * request that fails after that.
 */
#include "agent/surfaces.h"
#include "support/json.h"
#include "support/process.h"
#include "support/site.h"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

namespace mavo::test {
namespace {

using testing::HasSubstr;

Outcome mavo(Words args) {
    return run_mavo(std::move(args));
}

// Two buttons that the derived selector cannot tell apart; each says which one it is when clicked.
constexpr std::string_view TWO_BUTTONS = R"(<!doctype html><title>Tasks</title><h1>Tasks</h1>
    <button>Delete</button> <button>Keep</button>
    <script>
    for (const button of document.querySelectorAll('button'))
        button.addEventListener('click', () => { document.title = 'clicked ' + button.textContent; });
    </script>)";

// The selector derived for the second button is plain `button`, which by itself would find
// `Delete` first. The title that the listener writes leads the page's text, so `clicked Keep`
// shows that the located button took the click.
TEST(Click, ActsOnTheLocatedElementAndNotTheFirstThatLooksLikeIt) {
    Site site;
    const std::string url = site.page("/", std::string(TWO_BUTTONS));
    // The page's listeners run without `--js` too, so both turns expect the same result.
    for (const bool js : {false, true}) {
        Words args = {"click", url, "--text", "Keep"};
        if (js)
            args.push_back("--js");
        const Outcome outcome = mavo(args);
        ASSERT_EQ(outcome.status, 0) << outcome;
        const Json result = outcome.json();
        EXPECT_EQ(result.at("selector"), "button");
        // Refs count from zero in page order: `Delete` is `@e0` and `Keep` is `@e1`.
        EXPECT_EQ(result.at("ref"), "@e1");
        EXPECT_EQ(result.at("result"), true);
        EXPECT_EQ(result.at("redirects"), Json::array());
        EXPECT_EQ(result.at("value"), nullptr);
        EXPECT_THAT(result.at("text").get<std::string>(), testing::StartsWith("clicked Keep")) << js;
        EXPECT_TRUE(result.at("content_hash").get<std::string>().starts_with("blake3:"));
    }
}

// The session's scripts took the built-ins they call before the page ran, so a page cannot take them away.
TEST(Click, FillAndSubmitWorkOnAPageThatReplacedCallAndApply) {
    Site site;
    // The answer repeats the request body, which puts the posted fields into the result of the
    // submission.
    site.route("/post", [](const SiteRequest& request) { return SiteResponse{.body = "<p>" + request.body + "</p>"}; });
    const std::string url = site.page("/", R"(<title>Form</title><form action=/post method=post>
        <input id=q name=q><button id=go>Go</button></form>
        <script>
        document.getElementById('go').addEventListener('click', () => { document.title = 'clicked'; });
        for (const name of ['call', 'apply'])
            Function.prototype[name] = () => { throw new Error('no ' + name); };
        </script>)");
    // `key` picks the member of the result that `expected` is about. An empty one stands for the
    // response body of a submission, which lies deeper, under `result`.
    const struct {
        Words args;
        std::string_view key, expected;
    } cases[] = {
        {{"click", url, "--js", "--selector", "#go"}, "text", "clicked"},
        {{"fill", url, "--js", "--selector", "#q", "typed"}, "value", "typed"},
        {{"submit", url, "--selector", "form", "--field", "q=sent"}, "", "<p>q=sent</p>"},
    };
    for (const auto& [args, key, expected] : cases) {
        const Outcome outcome = mavo(args);
        EXPECT_EQ(outcome.status, 0) << outcome;
        const Json result = outcome.json();
        if (result.value("ok", false) != true)
            continue;
        const Json& shown = key.empty() ? result.at("result").at("responseBody") : result.at(std::string(key));
        EXPECT_THAT(shown.get<std::string>(), testing::StartsWith(std::string(expected))) << args[0];
    }
}

TEST(Click, ReportsAnElementThatTheScriptsRemoved) {
    Site site;
    // In the static page `Gone` is `@e0` and `Stay` is `@e1`. Once the script has run, `Stay` is
    // the only button left and `@e1` names nothing.
    const std::string url = site.page("/", R"(<title>x</title><button id=gone>Gone</button><button>Stay</button>
        <script>document.getElementById('gone').remove()</script>)");
    // Without `--js` the name is looked up in the static page, which still has the button and
    // yields `#gone`. The miss comes later, when that selector is tried on the DOM that the script
    // has changed, hence status 1 and not 2.
    const Outcome stat = mavo({"click", url, "--text", "Gone"});
    EXPECT_EQ(stat.status, 1) << stat;
    EXPECT_EQ(stat.json().at("error").at("message"), "no element matched selector `#gone` in the loaded DOM");
    EXPECT_EQ(stat.json().at("result"), false);

    // With `--js` the hydrated DOM has to match as well, so the failure is the locator's: status
    // 2, with an error code that tells it from a name found nowhere.
    const Outcome hydrated = mavo({"click", url, "--js", "--text", "Gone"});
    EXPECT_EQ(hydrated.status, 2) << hydrated;
    EXPECT_EQ(hydrated.json().at("error"), json(R"({"code": "ref_needs_js",
        "message": "locator matched the static page but not the hydrated DOM"})"));
    // A ref is held to the same rule as a name, and the message says which of the two pages has
    // it.
    const Outcome ref = mavo({"click", url, "--js", "@e1"});
    EXPECT_EQ(ref.status, 2) << ref;
    EXPECT_THAT(ref.err, HasSubstr("ref `@e1` exists in the static page but not the hydrated DOM"));
}

TEST(Click, FollowsALinkThroughItsRedirects) {
    Site site;
    site.route("/one",
               [](const SiteRequest&) { return SiteResponse{.status = 301, .headers = {{"Location", "/two"}}}; });
    site.route("/two",
               [](const SiteRequest&) { return SiteResponse{.status = 302, .headers = {{"Location", "/end"}}}; });
    site.page("/end", "<title>End</title><h1>Arrived</h1><a href=/>Back</a>");
    site.route("/slow", [](const SiteRequest&) {
        // Five times the 300 ms that the click on `Slow` allows, so that the time-out ends the
        // request and not the answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return SiteResponse{.body = "<title>late</title>"};
    });
    // The listener sits on the first link, `Go`, and prevents its default action; the command is
    // expected to follow that link all the same.
    const std::string url = site.page("/", R"(<title>Links</title><a href=/one>Go</a> <a href=/slow>Slow</a>
        <a href="#top">Top</a> <a href="JavaScript:void 0">Js</a>
        <script>document.querySelector('a').addEventListener('click', (e) => e.preventDefault())</script>)");

    const Outcome followed = mavo({"click", url, "--text", "Go"});
    ASSERT_EQ(followed.status, 0) << followed;
    const Json result = followed.json();
    EXPECT_EQ(result.at("navigated"), true);
    EXPECT_EQ(result.at("final_url"), site.url("/end"));
    EXPECT_EQ(result.at("navigated_to"), site.url("/end"));
    // Each hop has an entry of its own, in order, with the `to` of one as the `from` of the next.
    // The doubled braces are how `fmt` writes a single one.
    EXPECT_EQ(result.at("redirects"),
              json(fmt::format(R"([{{"from": "{}", "status": 301, "to": "{}"}},
        {{"from": "{}", "status": 302, "to": "{}"}}])",
                               site.url("/one"), site.url("/two"), site.url("/two"), site.url("/end"))));
    // The rest describes the page arrived at and not the one clicked on: its link `Back` is the
    // first of the actions.
    EXPECT_EQ(result.at("title"), "End");
    EXPECT_EQ(result.at("http_status"), 200);
    EXPECT_EQ(result.at("actions").at(0).at("name"), "Back");
    // A click that led to another page carries no `text`, unlike one that stays.
    EXPECT_FALSE(result.contains("text"));

    // The request time-out bounds the link too; the click itself still succeeded.
    const Outcome slow = mavo({"click", url, "--text", "Slow", "--timeout", "300ms"});
    ASSERT_EQ(slow.status, 0) << slow;
    // False means that a navigation was tried and failed. The links below that ask for none leave
    // the member out altogether.
    EXPECT_EQ(slow.json().at("navigated"), false);
    EXPECT_THAT(slow.json().at("nav_error").get<std::string>(), testing::StartsWith("I/O error: HTTP error: "));

    // A fragment stays on the page, and a script URL is known by its scheme in whatever case it is
    // written. Neither counts as a navigation, so the result is that of a plain click.
    for (const char* name : {"Top", "Js"}) {
        const Outcome stays = mavo({"click", url, "--text", name});
        ASSERT_EQ(stays.status, 0) << stays;
        EXPECT_FALSE(stays.json().contains("navigated")) << name;
        EXPECT_TRUE(stays.json().contains("content_hash")) << name;
    }
}

TEST(Click, RefusesALinkToAPrivateAddressWithTheGuardOn) {
    Site site;
    site.page("/end", "<title>End</title>");
    const std::pair<std::string, std::string> cases[] = {
        // The guard refuses an address before any request, and a name once it resolves to one.
        {site.url("/end"),
         "I/O error: private_network_blocked: 127.0.0.1 resolves to 127.0.0.1 (private/loopback/metadata range)"},
        {fmt::format("http://localhost:{}/end", site.port()),
         "I/O error: HTTP error: private_network_blocked: localhost resolves to "},
    };
    for (const auto& [target, error] : cases) {
        // The page with the link comes from a `data:` URL because one served by `site` would
        // itself be on a loopback address, which the guard refuses. It would also leave a request
        // in the list that has to stay empty.
        const Outcome outcome =
            mavo({"--no-private-networks", "click", "data:text/html,<title>Out</title><a href=" + target + ">Go</a>",
                  "--text", "Go"});
        ASSERT_EQ(outcome.status, 0) << outcome;
        const Json result = outcome.json();
        EXPECT_EQ(result.at("navigated"), false) << target;
        // The target is named even though it was not reached.
        EXPECT_EQ(result.at("navigated_to"), target);
        EXPECT_THAT(result.at("nav_error").get<std::string>(), testing::StartsWith(error));
    }
    // Covers both targets: the guard stopped them before the server saw a request, so the errors
    // above are not from a failed answer.
    EXPECT_TRUE(site.requests().empty());
}

// An assignment to `field.value` would end in the page's empty setter, so the fill has to use the
// accessor further up the prototype chain. The script finds that one as `native`, by walking up
// until a prototype has its own `value`, and the listeners read the field through it.
TEST(Fill, TypesPastAnAccessorThatThePageOwnsAndFollowsTheListeners) {
    Site site;
    // The page's own accessor on the element drops what is written through it, as a framework's tracker would
    // remember it; the listener reads the value as the element holds it.
    const std::string url = site.page("/", R"(<title>Form</title><input id=q name=q>
        <script>
        const field = document.getElementById('q');
        let proto = Object.getPrototypeOf(field);
        while (!Object.getOwnPropertyDescriptor(proto, 'value')) proto = Object.getPrototypeOf(proto);
        const native = Object.getOwnPropertyDescriptor(proto, 'value');
        Object.defineProperty(field, 'value', {get: () => native.get.call(field), set: () => {}, configurable: true});
        field.addEventListener('input', () => console.log(native.get.call(field)));
        field.addEventListener('change', () => { document.title = 'got ' + native.get.call(field); });
        </script>)");
    const Outcome outcome = mavo({"fill", url, "--js", "--selector", "#q", "héé"});
    ASSERT_EQ(outcome.status, 0) << outcome;
    const Json result = outcome.json();
    EXPECT_EQ(result.at("value"), "héé");
    EXPECT_EQ(result.at("element_id"), "q");
    // An `input` event follows each character, not each byte: `héé` is three characters and five
    // bytes in UTF-8. By the third event the field holds the whole word, and the `change` listener
    // then puts it in the title.
    EXPECT_EQ(result.at("console").size(), 3u);
    EXPECT_EQ(result.at("console").at(2).at("args"), json(R"(["héé"])"));
    EXPECT_THAT(result.at("text").get<std::string>(), testing::StartsWith("got héé"));

    // The ref takes the place of the locator flags and the value follows it. Without `--js`, a
    // fill gives no `text`.
    const Outcome plain = mavo({"fill", url, "@e0", "x"});
    ASSERT_EQ(plain.status, 0) << plain;
    EXPECT_FALSE(plain.json().contains("text"));
}

TEST(Locate, ReportsEveryWayANameFails) {
    Site site;
    // One character more than the error text shows of a name: there it is cut to 80 and an
    // ellipsis, while the JSON keeps all 81.
    const std::string long_name(81, 'n');
    const std::string url = site.page("/", "<title>x</title><a href=/a>Alpha</a> <a href=/b>alphabet</a> <a href=/c>" +
                                               long_name + "</a> <p class=plain>text</p>");
    // The empty text is part of every name, so it matches all three links. The paragraph is not
    // among the candidates.
    const Outcome ambiguous = mavo({"click", url, "--text", ""});
    EXPECT_EQ(ambiguous.status, 2) << ambiguous;
    EXPECT_EQ(ambiguous.json().at("error").at("candidates").size(), 3u);
    EXPECT_EQ(ambiguous.json().at("error").at("candidates").at(2).at("name"), long_name);
    EXPECT_THAT(ambiguous.err, HasSubstr("ambiguous: 3 elements matched locator { text: \"\" }\n"
                                         "candidates (use one of these refs):\n  @e0 (link a) \"Alpha\"\n"));
    EXPECT_THAT(ambiguous.err, HasSubstr("  @e2 (link a) \"" + std::string(80, 'n') + "\u2026\"\n"));

    // Messages are compared by their start. The broken selector is reported although `alpha` alone
    // would fit two links, `p.plain` finds nothing although the page has such a paragraph, and a
    // text and a label given together must both fit.
    const std::pair<Words, std::string> cases[] = {
        {{"click", url}, "click: need either an `@e<N>` ref OR one of --text/--selector/--aria-label"},
        {{"fill", url, "@e0", "--text", "a", "v"},
         "fill: cannot combine an `@e<N>` ref with --text/--selector/--aria-label"},
        {{"click", url, "@E0"}, "no element at ref `@E0`"},
        {{"click", url, "--selector", "a[", "--text", "alpha"}, "invalid --selector `a[`: "},
        {{"click", url, "--selector", "p.plain"}, "no element matched locator { selector: \"p.plain\" }"},
        {{"click", url, "--text", "ALPHAB", "--aria-label", "x"},
         "no element matched locator { text: \"ALPHAB\", aria-label: \"x\" }"},
    };
    for (const auto& [args, message] : cases) {
        const Outcome outcome = mavo(args);
        EXPECT_EQ(outcome.status, 2) << outcome;
        EXPECT_THAT(outcome.json().at("error").at("message").get<std::string>(), testing::StartsWith(message))
            << outcome;
    }
    // The same text without the label finds `alphabet`, ignoring case, so in the last row above it
    // was the label that ruled the link out.
    const Outcome one = mavo({"click", url, "--text", "ALPHAB"});
    EXPECT_EQ(one.status, 0) << one;
    EXPECT_EQ(one.json().at("ref"), "@e1");
}

// The words are checked before the URL is used, so the host need not exist; `.test` is a domain
// reserved for testing. These complaints go to standard error and leave the output empty, whereas
// a locator that fails on a loaded page gives a JSON error as well.
TEST(Locate, RefusesBadWordsBeforeFetching) {
    // The flags differ by command: `submit` does not know `--js`, which `click` and `fill` take. A
    // `--field` may have an empty value but not an empty name, and `--data` takes one flat object,
    // so an array is refused both at the top and as a value.
    const std::pair<Words, std::string> cases[] = {
        {{"click", "http://x.test/", "@e1", "@e2"}, "click: multiple `@ref` arguments\n"},
        {{"fill", "http://x.test/", "v", "--text"}, "fill: --text needs a value\n"},
        {{"click", "http://x.test/", "--selector", "a", "--selector", "b"},
         "click: --selector passed more than once\n"},
        {{"click", "http://x.test/", "--text", "--js", "--timeout"}, "--timeout needs a value\n"},
        {{"fill", "http://x.test/", "@e1"},
         "usage: mavo fill <url> (<@ref> | --text S | --selector CSS | --aria-label S) <value> [--js] "
         "[--timeout DUR]\n"},
        {{"submit", "http://x.test/", "--field", "novalue"}, "--field: expected NAME=VALUE, got `novalue`\n"},
        {{"submit", "http://x.test/", "--field", "=v"}, "--field: empty name in `=v`\n"},
        {{"submit", "http://x.test/", "--js"},
         "unknown flag `--js`\nusage: mavo submit <url> (<@form-ref> | --text S | --selector CSS | --aria-label S) "
         "[--field NAME=VALUE]... [--data JSON] [--timeout DUR]\n"},
        {{"submit", "http://x.test/", "--data", "[1]"}, "--data: expected a JSON object at the top level\n"},
        {{"submit", "http://x.test/", "--data", "{\"a\": [1]}"},
         "--data: value for `a` must be a string/number/bool/null, got [1]\n"},
        {{"submit", "http://x.test/", "--data", "{"}, "--data: invalid JSON: "},
    };
    for (const auto& [args, error] : cases) {
        const Outcome outcome = mavo(args);
        EXPECT_EQ(outcome.status, 2) << outcome;
        EXPECT_EQ(outcome.out, "") << outcome;
        EXPECT_TRUE(outcome.err.starts_with(error)) << outcome;
    }
    // A tab inside the URL is an error and is not dropped in silence. This one has a JSON result
    // with a code, unlike the rows above.
    const Outcome tab = mavo({"click", "http:/\t/x.test/", "@e0"});
    EXPECT_EQ(tab.status, 2);
    EXPECT_EQ(tab.json().at("error").at("code"), "invalid_url");
}

// Gives a page with one form and, after it, a button that belongs to no form. The two submit
// buttons share the name `go`, so the posted value tells which was used, and the checkbox is sent
// only when ticked, as `on`, since it has no value of its own. `extra` is passed as an argument of
// the format, so braces in a script there are left alone.
std::string form_page(std::string_view action, std::string_view extra = "") {
    return fmt::format(R"(<!doctype html><title>Order</title><h1>Order</h1>
        <form action="{}" method=post><input name=q value=old><input name=lang value=en>
        <input type=checkbox name=gift><button name=go value=first>First</button>
        <button name=go value=second>Second</button></form>
        <p><button>Outside</button></p>{})",
                       action, extra);
}

TEST(Submit, SendsTheFormOfTheNamedButtonWithItsFields) {
    Site site;
    site.route("/post", [](const SiteRequest& request) {
        // A type that ends in `+json`, with a parameter after it, still has to be read as JSON for
        // `responseJson`.
        return SiteResponse{.type = "application/problem+json; charset=utf-8",
                            .body = fmt::format(R"({{"got": "{}"}})", request.body)};
    });
    const std::string url = site.page("/", form_page("/post"));

    // The locator names a button, and the form around it is submitted with that button's
    // `go=second`. A field is split at its first `=`: `q=a=b` sets `q` to `a=b`, where a split at
    // the last would leave `q=a` among the skipped names.
    const Outcome outcome =
        mavo({"submit", url, "--selector", "button[value=second]", "--data", R"({"q": 1, "lang": "de", "gift": "on"})",
              "--field", "q=a=b", "--field", "q=c", "--field", "nothing=1"});
    ASSERT_EQ(outcome.status, 0) << outcome;
    const Json result = outcome.json();
    EXPECT_EQ(result.at("ok"), true);
    EXPECT_EQ(result.at("op"), "submit");
    EXPECT_EQ(result.at("value"), nullptr);
    EXPECT_EQ(result.at("postUrl"), site.url("/post"));
    EXPECT_FALSE(result.contains("final_url"));
    const Json& outcome_value = result.at("result");
    EXPECT_EQ(outcome_value.at("submitted"), true);
    // `q` is given three times, once in the data and twice as a field, but is listed only twice.
    EXPECT_EQ(outcome_value.at("fieldsApplied"), json(R"(["gift", "lang", "q", "q"])"));
    EXPECT_EQ(outcome_value.at("fieldsSkipped"), json(R"([{"name": "nothing", "reason": "no_match"}])"));
    // The last value given for `q` wins, and the number and order of the arguments do not show:
    // the body has one entry for each control that is sent, in the order of the form.
    EXPECT_EQ(outcome_value.at("responseJson"), json(R"({"got": "q=c&lang=de&gift=on&go=second"})"));
    EXPECT_EQ(outcome_value.at("responseStatus"), 200);
}

// As many controls as the forms surface lists of a page, and no script: the snapshot is settled without a job for each.
TEST(Submit, SendsAFormOfAsManyControlsAsTheFormsSurfaceLists) {
    Site site;
    site.route("/post", [](const SiteRequest& request) {
        // The fields are joined by `&`, so there is one more of them than there are separators;
        // names and values here contain none.
        return SiteResponse{.body = fmt::format("<p>{} fields</p>", std::ranges::count(request.body, '&') + 1)};
    });
    std::string page = "<title>Many</title><form action=/post method=post>";
    // Each control has a name of its own, so every one adds an entry to the body.
    for (size_t at = 0; at < agent::FORM_CONTROL_CAP; ++at)
        page += fmt::format("<input name=f{} value={}>", at, at);
    const std::string url = site.page("/", page + "</form>");

    const Outcome outcome = mavo({"submit", url, "--selector", "form"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The count comes from the server: a control lost on the way would lower it.
    EXPECT_EQ(outcome.json().at("result").at("responseBody"), fmt::format("<p>{} fields</p>", agent::FORM_CONTROL_CAP));
}

// Options that the page's script made, valued and selected are filled and sent as that script left them.
TEST(Submit, FillAndFieldsTakeTheOptionsAsThePagesScriptLeftThem) {
    // The static page has no options in `made`, gives the one in `valued` the value `Old`, and
    // selects 1 in `picked`. The script changes all three, so the values of the first row, `a`,
    // `x` and `2`, can come only from the DOM as it left it.
    Site site;
    site.route("/post", [](const SiteRequest& request) { return SiteResponse{.body = "<p>" + request.body + "</p>"}; });
    const std::string url = site.page("/", R"(<title>Pick</title><form action=/post method=post>
        <select name=made></select><select name=valued><option>Old</option></select>
        <select name=picked><option selected value=1>One</option><option value=2>Two</option></select>
        <button>Go</button></form>
        <script>
        const select = name => document.querySelector(`[name=${name}]`);
        select('made').add(new Option('Label A', 'a'));
        select('made').add(new Option('Label B', 'b'));
        select('valued').querySelector('option').value = 'x';
        select('picked').querySelectorAll('option')[1].selected = true;
        select('made').addEventListener('change', () => {
            document.title = select('made').value + ': ' + new URLSearchParams([...new FormData(document.forms[0])]);
        });
        </script>)");
    // An option is found by its value and not by its label: `Label B` changes nothing, and `made`
    // keeps its first option, `a`. The field after it is still applied.
    const struct {
        Words flags;
        std::string sent;
    } cases[] = {
        {{}, "made=a&valued=x&picked=2"},
        {{"--field", "made=b"}, "made=b&valued=x&picked=2"},
        {{"--field", "made=Label B", "--field", "picked=1"}, "made=a&valued=x&picked=1"},
    };
    for (const auto& [flags, sent] : cases) {
        Words args = {"submit", url, "--selector", "form"};
        args.insert(args.end(), flags.begin(), flags.end());
        const Outcome outcome = mavo(args);
        EXPECT_EQ(outcome.status, 0) << outcome;
        EXPECT_EQ(outcome.json().at("result").at("responseBody"), "<p>" + sent + "</p>") << outcome;
    }
    // The title is written by the `change` listener from the select's value and the form's data,
    // so `b` appears in both only if the option was selected before the event.
    const Outcome filled = mavo({"fill", url, "--js", "--selector", "select[name=made]", "b"});
    ASSERT_EQ(filled.status, 0) << filled;
    EXPECT_THAT(filled.json().at("text").get<std::string>(), testing::StartsWith("b: made=b&valued=x&picked=2"));
}

// The listeners say what reached them; the answer's own script says so too, but runs on the new page.
constexpr std::string_view FIELDS_PAGE = R"(<!doctype html><title>Order</title>
    <form action="/post" method=post><textarea name=note>default</textarea>
    <select name=size><option>s</option><option>m</option></select><input type=checkbox name=gift value=yes>
    <input type=radio name=pace value=slow checked><input type=radio name=pace value=fast>
    <button name=go value=1>Go</button></form>
    <script>
    const form = document.querySelector('form');
    for (const type of ['input', 'change', 'submit'])
        form.addEventListener(type, (event) => console.log(type + ' ' + (event.target.name || 'form')));
    </script>)";

// Goes through the ways a value can meet its control. An empty one clears the text, while one that
// no option or box has is skipped and leaves the control as it was, without failing the command.
TEST(Submit, SendsAClearedFieldEmptyAndSkipsValuesThatNoControlHas) {
    Site site;
    site.route("/post", [](const SiteRequest& request) {
        return SiteResponse{.body = fmt::format("<p>{}</p><script>console.log('new page')</script>", request.body)};
    });
    const std::string url = site.page("/", std::string(FIELDS_PAGE));

    // `size` is given twice: `xl` is no option and is skipped, and the later `m` is applied.
    // `gift=no` does not fit the box, whose value is `yes`.
    const Outcome outcome = mavo({"submit", url, "--selector", "form", "--field", "note=", "--field", "size=xl",
                                  "--field", "gift=no", "--field", "pace=fast", "--field", "size=m"});
    ASSERT_EQ(outcome.status, 0) << outcome;
    const Json result = outcome.json();
    const Json& submitted = result.at("result");
    // Both lists keep the order of the arguments, and `size` stands in each of them, once for each
    // value.
    EXPECT_EQ(submitted.at("fieldsApplied"), json(R"(["note", "pace", "size"])"));
    EXPECT_EQ(submitted.at("fieldsSkipped"),
              json(R"([{"name": "size", "reason": "no_match"}, {"name": "gift", "reason": "no_match"}])"));
    // The cleared `note` is sent with an empty value, while the unticked `gift` is not sent at
    // all. The locator was the form itself, and its submit button goes along as `go=1`.
    EXPECT_THAT(submitted.at("responseBody").get<std::string>(), HasSubstr("<p>note=&size=m&pace=fast&go=1</p>"));
    std::vector<std::string> console;
    for (const Json& message : result.at("console"))
        console.push_back(message.at("args").at(0));
    // The textarea gets `input` and `change`, the select `change` alone, and the radio button
    // neither. The values that were skipped cause no event, and the log of the answer's page is
    // not mixed in.
    EXPECT_EQ(console, (std::vector<std::string>{"input note", "change note", "change size", "submit form"}));
}

// Whether a submission is `ok` does not depend on the status of the answer: a 500 is an answer,
// and a page that prevents the submission has had its say. Only a request that gets no answer, or
// a button without a form, is a failure.
TEST(Submit, TellsAFailedRequestFromAnAnswerAndAPreventedSubmission) {
    Site site;
    site.route("/broken", [](const SiteRequest&) { return SiteResponse{.status = 500, .body = "<title>no</title>"}; });
    Site closed;
    const std::string closed_action = closed.url("/gone");
    // Nothing listens on the port any more, so the request fails without an answer. The address
    // was taken from the site beforehand.
    closed.stop();
    const std::string answered = site.page("/answered", form_page("/broken"));
    const std::string refused = site.page("/refused", form_page(closed_action));
    const std::string prevented = site.page(
        "/prevented", form_page("/broken", "<script>document.querySelector('form').addEventListener('submit', (e) => "
                                           "e.preventDefault())</script>"));

    // `status` is that of the process and follows `ok`: 0 when true, 1 when false. An empty
    // `reason` stands for a result that gives none.
    const struct {
        std::string url;
        Words locator;
        int status;
        bool ok;
        std::string reason;
    } cases[] = {
        {answered, {"--selector", "form"}, 0, true, ""},
        {refused, {"--selector", "button[value=first]"}, 1, false, "http_error"},
        {prevented, {"--selector", "button[value=first]"}, 0, true, "default_prevented"},
        {answered, {"--text", "Outside"}, 1, false, "no_form"},
    };
    for (const auto& row : cases) {
        Words args = {"submit", row.url};
        args.insert(args.end(), row.locator.begin(), row.locator.end());
        const Outcome outcome = mavo(args);
        EXPECT_EQ(outcome.status, row.status) << outcome;
        const Json result = outcome.json();
        EXPECT_EQ(result.at("ok"), row.ok) << outcome;
        EXPECT_EQ(result.at("result").value("reason", ""), row.reason) << outcome;
    }
    std::vector<std::string> posted;
    // The loads of the pages are requests too, so only the posts are compared.
    for (const SiteRequest& request : site.requests()) {
        if (request.method == "POST")
            posted.push_back(request.body);
    }
    // One post for four rows: the refused one went to the other site, and the last two sent
    // nothing. With the form as the locator, its first button goes along.
    EXPECT_EQ(posted, std::vector<std::string>{"q=old&lang=en&go=first"});
}

} // namespace
} // namespace mavo::test
