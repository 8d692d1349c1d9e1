#include "agent/surfaces.h"
#include "base/text.h"
#include "support/apps.h"
#include "support/json.h"
#include "support/process.h"
#include "support/site.h"

#include <gmock/gmock.h>

namespace mavo::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

/// Requests for one server run, answered by the position they were added at.
class Conversation {
public:
    /// Its position among the responses.
    size_t add(std::string_view method, std::string_view params) {
        lines_ +=
            fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}","params":{}}})", count_, method, params) + "\n";
        return count_++;
    }

    void run() {
        const Outcome outcome = run_mavo({"serve"}, {.input = lines_});
        ASSERT_EQ(outcome.status, 0) << outcome;
        for (const std::string_view line : split(outcome.out, '\n')) {
            if (!line.empty() && !line.contains(R"("method":"ready")"))
                responses_.push_back(parse_json(line).value());
        }
        ASSERT_EQ(responses_.size(), count_) << outcome;
    }

    Json result(size_t i) const {
        EXPECT_TRUE(responses_[i].contains("result")) << to_compact_json(responses_[i]);
        return responses_[i].value("result", Json());
    }

    std::string error(size_t i) const {
        EXPECT_TRUE(responses_[i].contains("error")) << to_compact_json(responses_[i]);
        return responses_[i].value("error", Json::object()).value("message", "");
    }

private:
    std::string lines_;
    size_t count_ = 0;
    std::vector<Json> responses_;
};

std::string open_params(const std::string& url) {
    return to_compact_json(Json{{"url", url}});
}

TEST(ServeMethods, ListsReadsAndFiltersThePageAsFetched) {
    Site site;
    const std::string url = site.page("/", "<title>Docs</title><h1>Docs</h1><p>Intro</p><a href='/a'>Sign in</a>"
                                           "<h2>API</h2><p>Calls</p><button>Go</button>"
                                           "<script>document.body.innerHTML = '<p>gone</p>'</script>");
    Conversation talk;
    talk.add("open", open_params(url));
    talk.add("eval", R"({"js":"document.querySelectorAll('a, button').length"})");
    const struct {
        std::string_view method, params, expected;
    } cases[] = {
        {"ls", R"({"page_id":"p1"})", R"({"path":"/","entries":[{"path":"/docs"}]})"},
        {"ls", R"({"page_id":"p1","path":"/docs"})", R"({"path":"/docs","entries":[{"path":"/docs/api"}]})"},
        {"cat", R"({"page_id":"p1","target":"@e1"})", R"({"ref":"@e1","role":"button","name":"Go"})"},
        {"cat", R"({"page_id":"p1","target":"/docs/api"})", R"({"path":"/docs/api","content":"Calls Go"})"},
        {"find", R"({"page_id":"p1","name_substr":"SIGN"})", R"({"count":1,"matches":[{"ref":"@e0"}]})"},
        {"find", R"({"page_id":"p1","section":"/docs/api/"})", R"({"count":1,"matches":[{"ref":"@e1"}]})"},
        {"find", R"({"page_id":"p1","role":"heading"})", R"({"count":0,"matches":[]})"},
        {"find", R"(["p1"])", R"({"count":2})"},
    };
    for (const auto& each : cases)
        talk.add(each.method, each.params);
    const std::pair<std::string_view, std::string_view> failures[] = {
        {"ls", R"({"page_id":"p1","path":"/nope"})"},
        {"cat", R"({"page_id":"p1","target":"@e999"})"},
        {"cat", R"({"page_id":"p1","target":"@"})"},
        {"find", R"({"role":"link"})"},
        {"ls", R"({"page_id":"p7"})"},
    };
    for (const auto& [method, params] : failures)
        talk.add(method, params);
    talk.run();

    EXPECT_EQ(talk.result(1).at("value"), 0) << "the page's script emptied it";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Json result = talk.result(i + 2);
        const Json expected = json(cases[i].expected);
        // Only what the case names is compared, and of lists only the members named.
        for (const auto& [key, value] : expected.items()) {
            if (!value.is_array() || value.empty()) {
                EXPECT_EQ(result.value(key, Json()), value) << cases[i].params << " " << key;
                continue;
            }
            ASSERT_EQ(result.at(key).size(), value.size()) << cases[i].params;
            for (size_t j = 0; j < value.size(); ++j) {
                for (const auto& [member, wanted] : value[j].items())
                    EXPECT_EQ(result.at(key)[j].at(member), wanted) << cases[i].params;
            }
        }
    }
    const size_t first = std::size(cases) + 2;
    EXPECT_EQ(talk.error(first), "no node at path `/nope`");
    EXPECT_EQ(talk.error(first + 1), "no element at ref `@e999`");
    EXPECT_EQ(talk.error(first + 2), "no element at ref `@`");
    EXPECT_EQ(talk.error(first + 3), "bad params: missing field `page_id`");
    EXPECT_EQ(talk.error(first + 4), "no page_id `p7`");
}

/// Two look-alike buttons, a form whose request cannot be sent and one that can.
std::string shop_page(Site& site) {
    site.route("/sent", [](const SiteRequest& request) {
        return SiteResponse{.body = "<title>Thanks</title><p>" + request.body + "</p>"};
    });
    return site.page("/", "<title>Shop</title><h1>Shop</h1><button id=''>Buy</button><button id='second'>Buy</button>"
                          "<form action='http://127.0.0.1:1/' method='post'><input name='q'>"
                          "<button type='submit'>Dead</button></form>"
                          "<form action='/sent' method='post'><input name='q'><input name='lang'>"
                          "<button type='submit'>Send</button></form>"
                          "<script>document.querySelectorAll('button').forEach((b, i) =>"
                          " b.addEventListener('click', () => globalThis.hit = i))</script>");
}

TEST(ServeMethods, ActsOnTheElementNamedAndNotOnALookAlike) {
    Site site;
    const std::string url = shop_page(site);
    Conversation talk;
    talk.add("open", open_params(url));
    const size_t second = talk.add("click", R"({"ref":"e1"})");
    const size_t hit_second = talk.add("eval", R"({"js":"globalThis.hit"})");
    const size_t first = talk.add("click", R"({"ref":"@e0","locator":{}})");
    const size_t hit_first = talk.add("eval", R"({"js":"globalThis.hit"})");
    const size_t filled = talk.add("fill", R"({"locator":{"selector":"input","text":"q"},"value":""})");
    const size_t dead = talk.add("submit", R"({"locator":{"selector":"form[action^='http']"}})");
    const size_t sent = talk.add(
        "submit",
        R"({"locator":{"selector":"form[action='/sent']"},"data":{"q":"a","lang":"en","n":5},"field":{"q":"b"}})");
    const size_t after = talk.add("click", R"({"ref":"@e1"})");
    talk.run();

    EXPECT_EQ(talk.result(second).at("ref"), "@e1");
    EXPECT_EQ(talk.result(second).at("element_id"), "second");
    EXPECT_EQ(talk.result(hit_second).at("value"), 1);
    EXPECT_EQ(talk.result(first).at("element_id"), nullptr);
    EXPECT_EQ(talk.result(hit_first).at("value"), 0);
    EXPECT_THAT(talk.error(filled), StartsWith("ambiguous: 2 elements matched; candidates={\"candidates\":[{"));
    // A request that was never answered is no success.
    EXPECT_EQ(talk.result(dead).at("ok"), false);
    EXPECT_EQ(talk.result(dead).at("result").at("reason"), "http_error");
    const Json submitted = talk.result(sent);
    EXPECT_EQ(submitted.at("ok"), true);
    EXPECT_EQ(submitted.at("url"), site.url("/sent"));
    EXPECT_EQ(submitted.at("postUrl"), submitted.at("url"));
    EXPECT_EQ(site.requests().back().body, "q=b&lang=en") << "a name the form lacks is skipped";
    // Refs still name the page as opened, whose element the new document lacks.
    EXPECT_EQ(talk.result(after).at("ok"), false);
    EXPECT_EQ(talk.result(after).at("result"), json(R"({"defaultPrevented":false,"matched":false})"));
}

TEST(ServeMethods, ExplainsWhyNoElementOrNoFormIsActedOn) {
    Site site;
    const std::string url = shop_page(site);
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({})", "need either `ref` or `locator: {text|selector|aria_label}`"},
        {R"({"locator":{}})", "need either `ref` or `locator: {text|selector|aria_label}`"},
        {R"({"ref":"@e1","locator":{"text":"Send"}})", "cannot pass both `ref` and `locator`"},
        {R"({"ref":"@@e1"})", "no element at ref `@@e1`"},
        {R"({"locator":{"text":"Sign in","selector":"form button"}})",
         R"(no element matched locator { text: "Sign in", selector: "form button" })"},
        {R"({"locator":{"selector":"[["}})", "invalid CSS selector `[[`: "},
        {R"({"locator":{"text":"Buy"}})",
         R"(ambiguous: 2 elements matched; candidates={"candidates":[{"name":"Buy","ref":"@e0","role":"button","tag":"button"},{"name":"Buy","ref":"@e1","role":"button","tag":"button"}],"kind":"ambiguous","locator":{"aria_label":null,"selector":null,"text":"Buy"},"matched":2})"},
        {R"({"ref":"e1","data":[1]})", "`data`: expected a JSON object at the top level, got [1]"},
        {R"({"ref":"e1","data":{"a":[1]}})", "`data`: value for `a` must be a string/number/bool/null, got [1]"},
        {R"({"ref":"e1","field":5,"data":[1]})", "`field`: expected a JSON object at the top level, got 5"},
    };
    Conversation talk;
    talk.add("submit", R"({"ref":"e1"})");
    talk.add("open", open_params(url));
    for (const auto& [params, message] : cases)
        talk.add("submit", params);
    talk.run();

    EXPECT_EQ(talk.error(0), "no active page — call `open` first or pass a `page_id`");
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_THAT(talk.error(i + 2), StartsWith(std::string(cases[i].second))) << cases[i].first;
}

TEST(ServeMethods, ReadsTheLiveDocumentAndActsOnWhatItSaw) {
    Site site;
    const std::string url =
        site.page("/", "<title>Live</title><h1>Live</h1><button>Alpha</button>"
                       "<script>document.body.insertAdjacentHTML('afterbegin', '<button>Beta</button>');"
                       "document.querySelectorAll('button').forEach(b => b.addEventListener('click', () =>"
                       " globalThis.hit = b.textContent)); console.error('x'); missing()</script>");
    Conversation talk;
    talk.add("open", open_params(url));
    const size_t stale = talk.add("click", R"({"locator":{"text":"Beta"}})");
    const size_t first = talk.add("read", "{}");
    const size_t beta = talk.add("click", R"({"locator":{"text":"Beta"}})");
    const size_t beta_hit = talk.add("eval", R"({"js":"globalThis.hit"})");
    const size_t alpha = talk.add("click", R"({"ref":"@e1"})");
    const size_t alpha_hit = talk.add("eval", R"({"js":"globalThis.hit"})");
    talk.add("eval", R"js({"js":"document.body.insertAdjacentHTML('beforeend', '<a href=\"/n\">Next</a>')"})js");
    const size_t second = talk.add("read", R"({"include":" text , forms"})");
    const size_t waited = talk.add("wait", R"({"time_ms":0})");
    talk.run();

    EXPECT_THAT(talk.error(stale), StartsWith("no element matched locator"));
    const Json read = talk.result(first);
    EXPECT_EQ(read.at("actions")[0].at("name"), "Beta");
    for (const char* key : {"text", "forms", "cookies", "console", "framework", "scripts"})
        EXPECT_TRUE(read.contains(key)) << key;
    EXPECT_EQ(read.at("scripts"), nullptr);
    EXPECT_EQ(read.at("delta"), nullptr);
    EXPECT_EQ(read.at("partial_reason"), "script_crash");
    EXPECT_FALSE(read.contains("scroll"));
    EXPECT_EQ(talk.result(beta).at("ref"), "@e0");
    EXPECT_EQ(talk.result(beta_hit).at("value"), "Beta");
    EXPECT_EQ(talk.result(alpha).at("ref"), "@e1");
    EXPECT_EQ(talk.result(alpha_hit).at("value"), "Alpha");

    // A crash is still told of once it has been read.
    const Json again = talk.result(second);
    EXPECT_EQ(again.at("partial"), true);
    EXPECT_EQ(again.at("partial_reason"), "script_crash");
    EXPECT_EQ(again.at("failed_scripts").size(), 1u);
    EXPECT_TRUE(again.contains("text") && again.contains("forms") && !again.contains("cookies"));
    EXPECT_EQ(talk.result(waited).at("partial_reason"), "script_crash");
}

TEST(ServeMethods, AWaitAsLongAsTheClockGoesStopsItWhereDateNowAndTheTimersAgree) {
    Site site;
    Conversation talk;
    talk.add("open", open_params(site.page("/", "<title>Clock</title><p>x</p>")));
    const size_t before = talk.add("eval", R"js({"js":"Date.now()"})js");
    const size_t longest = talk.add("wait", R"({"time_ms":18446744073709551615})");
    const size_t after =
        talk.add("eval", R"js({"js":"setTimeout(() => globalThis.fired = true, 100000); Date.now()"})js");
    const size_t still = talk.add("wait", R"({"time_ms":0})");
    const size_t more = talk.add("wait", R"({"time_ms":1000})");
    const size_t fired = talk.add("eval", R"js({"js":"[globalThis.fired === undefined, Date.now()]"})js");
    talk.run();

    constexpr uint64_t LAST_MS = 8'640'000'000'000'000;
    EXPECT_EQ(talk.result(longest).at("elapsed_ms"), LAST_MS - talk.result(before).at("value").get<uint64_t>());
    EXPECT_EQ(talk.result(after).at("value"), LAST_MS);
    // The clock has nowhere left to go: a timer due later never falls due, and no wait moves it.
    EXPECT_EQ(talk.result(still).at("elapsed_ms"), 0);
    EXPECT_EQ(talk.result(more).at("elapsed_ms"), 0);
    EXPECT_EQ(talk.result(fired).at("value"), json(R"([true, 8640000000000000])"));
}

TEST(ServeMethods, ReadsThePageConsoleAndResponseCookiesWithoutUsingThemUp) {
    Site site;
    const auto page = [](std::string cookie, std::string script) {
        return [cookie, script](const SiteRequest&) {
            return SiteResponse{.headers = {{"Set-Cookie", cookie}},
                                .body = "<title>C</title><script>" + script + "</script><p>x</p>"};
        };
    };
    site.route("/", page("a=1", "console.error('load'); document.cookie = 'script=1'"));
    site.route("/other", page("a=2", "document.cookie = 'other=1'"));
    Conversation talk;
    talk.add("open", open_params(site.url("/")));
    const size_t first = talk.add("read", R"({"page_id":"p1"})");
    const size_t second = talk.add("read", R"({"page_id":"p1"})");
    const size_t waited = talk.add("wait", R"({"page_id":"p1","time_ms":0})");
    talk.add("open", open_params(site.url("/other")));
    talk.add("eval", R"({"page_id":"p2","js":"1"})");
    const size_t after_other = talk.add("read", R"({"page_id":"p1"})");
    talk.add("eval", R"js({"page_id":"p1","js":"console.log('e')"})js");
    const size_t after_eval = talk.add("read", R"({"page_id":"p1"})");
    talk.run();

    const Json load_console = json(R"([{"args":["load"],"level":"error"}])");
    const Json cookies = json(R"([{"domain":"127.0.0.1","host_only":true,"name":"a","path":"/","value":"1"}])");
    // An evaluation empties the console, as it does in the engine.
    const struct {
        size_t response;
        Json console;
    } cases[] = {
        {first, load_console},
        {second, load_console},
        {after_other, load_console},
        {after_eval, json(R"([{"args":["e"],"level":"log"}])")},
    };
    for (const auto& [response, console] : cases) {
        const Json read = talk.result(response);
        EXPECT_EQ(read.at("console"), console) << response;
        EXPECT_EQ(read.at("console_errors_count"), response == after_eval ? 0 : 1) << response;
        EXPECT_EQ(read.at("cookies"), cookies) << response;
    }
    EXPECT_EQ(talk.result(waited).at("console_errors_count"), 1);
}

TEST(ServeMethods, ComparesAReadWithTheLatestOneOfItsUrl) {
    Site site;
    const std::string url = site.page("/", "<title>T</title><h1>T</h1><a href='/1'>One</a>");
    Conversation talk;
    talk.add("open", open_params(url));
    talk.add("open", open_params(url));
    const size_t first = talk.add("read", R"({"include":"","since":"not a hash","page_id":"p1"})");
    talk.run();
    const std::string hash = talk.result(first).at("content_hash");
    EXPECT_EQ(talk.result(first).at("delta"), json(R"({"since_matched":false,"actions_added":[{"ref":"@e0",
        "name":"One"}],"actions_removed":[],"forms_changed":false,"text_changed":false,"title_changed":false})"));

    // The second session shows the same URL, so it shares the snapshot.
    Conversation again;
    again.add("open", open_params(url));
    again.add("open", open_params(url));
    const size_t baseline = again.add("read", R"({"include":"","page_id":"p1"})");
    const size_t same = again.add("read", R"({"include":"","page_id":"p2","since":")" + hash + R"("})");
    again.add("eval", R"({"js":"document.querySelector('a').textContent = 'Uno'; document.title = 'U'"})");
    const size_t changed = again.add("read", R"({"include":"","since":")" + hash + R"("})");
    const size_t stale = again.add("read", R"({"include":"","since":")" + hash + R"("})");
    again.run();
    EXPECT_EQ(again.result(baseline).at("content_hash"), hash);
    EXPECT_EQ(again.result(same).at("delta"), json(R"({"since_matched":true,"actions_added":[],"actions_removed":[],
        "forms_changed":false,"text_changed":false,"title_changed":false})"));
    EXPECT_EQ(again.result(changed).at("delta"), json(R"({"since_matched":true,"actions_added":[{"ref":"@e0",
        "name":"Uno"}],"actions_removed":[{"ref":"@e0","name":"One"}],"forms_changed":false,"text_changed":true,
        "title_changed":true})"));
    EXPECT_EQ(again.result(stale).at("delta").at("since_matched"), false) << "only the latest snapshot is kept";
}

TEST(ServeMethods, TellsOfFormsThatChangedOrWereCut) {
    Site site;
    const std::string form = site.page("/form", "<title>F</title><h1>F</h1><form action=/a><input name=q></form>");
    const std::string crowded = site.page("/crowded", forms_page(agent::FORM_CONTROL_CAP / 1000 + 1, 1000));
    Conversation talk;
    talk.add("open", open_params(form));
    const size_t first = talk.add("read", R"({"include":""})");
    talk.run();
    const Json read = talk.result(first);
    EXPECT_EQ(read.at("partial_reason"), "ok");

    Conversation again;
    again.add("open", open_params(form));
    again.add("read", R"({"include":""})");
    again.add("eval", R"js({"js":"document.forms[0].setAttribute('method', 'post')"})js");
    const size_t after = again.add("read", to_compact_json(Json{{"include", ""}, {"since", read.at("content_hash")}}));
    again.add("open", open_params(crowded));
    const size_t cut = again.add("read", R"({"include":""})");
    again.run();
    EXPECT_EQ(again.result(after).at("delta"), json(R"({"since_matched":true,"actions_added":[],
        "actions_removed":[],"forms_changed":true,"text_changed":false,"title_changed":false})"));
    EXPECT_EQ(again.result(cut).at("partial"), true);
    EXPECT_EQ(again.result(cut).at("partial_reason"), "forms_truncated");
}

TEST(ServeMethods, RefusesBadWaitsReadsAndSearchesBeforeTouchingAnything) {
    Site site;
    const std::string url = site.page("/", "<title>W</title><p>x</p>");
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({})", "wait: exactly one of selector_exists / text_contains / url_matches / network_idle / time_ms is "
                  "required (got 0)"},
        {R"({"selector_exists":"p","time_ms":1})", "wait: exactly one of selector_exists / text_contains / "
                                                   "url_matches / network_idle / time_ms is required (got 2)"},
        {R"({"url_matches":"("})", "url_matches: invalid regex: "},
        {R"({"time_ms":1,"page_id":"p9"})", "no page_id `p9`"},
    };
    Conversation talk;
    talk.add("open", open_params(url));
    for (const auto& [params, message] : cases)
        talk.add("wait", params);
    const size_t timed_out = talk.add("wait", R"({"selector_exists":"#never","timeout_ms":100})");
    const size_t idle = talk.add("wait", R"({"network_idle":false,"time_ms":100,"idle_window_ms":7})");
    const size_t late = talk.add("wait", R"({"time_ms":0,"inject_scripts":["1"]})");
    const size_t include = talk.add("read", R"({"include":"Text,foo,,bar","page_id":"p9"})");
    const std::pair<std::string_view, std::string_view> searches[] = {
        {R"({"query":"   "})", "search: `query` must not be empty"},
        {R"({"query":"q","engines":"DDG"})",
         "unknown engine `DDG` — supported: mojeek, brave, marginalia, ddg, ddg-lite, searxng, wiki"},
        {R"({"query":"q","engines":[" DDG "]})",
         "engines: unknown engine `DDG` — supported: mojeek, brave, marginalia, ddg, ddg-lite, searxng, wiki"},
        {R"({"query":"q","engines":" , "})", "--engines must list at least one engine"},
        {R"({"query":"q","engines":[""]})", "engines: list must contain at least one engine"},
        {R"({"query":"q","engines":["ddg",5]})", "engines: array entries must be strings, got 5"},
        {R"({"query":"q","engines":{"a":1}})", R"(engines: expected string or array of strings, got {"a":1})"},
    };
    for (const auto& [params, message] : searches)
        talk.add("search", params);
    talk.run();

    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_THAT(talk.error(i + 1), StartsWith(std::string(cases[i].second))) << cases[i].first;
    const Json timeout = talk.result(timed_out);
    EXPECT_EQ(timeout.at("ok"), false);
    EXPECT_EQ(timeout.at("error"), "timeout");
    EXPECT_EQ(timeout.at("partial_reason"), "wait_timeout");
    EXPECT_EQ(talk.result(idle).at("condition"), "time 100ms");
    EXPECT_EQ(talk.error(late), "inject_scripts: session already initialized; pass on `open` instead");
    EXPECT_EQ(talk.error(include),
              "unknown include key(s): Text, foo, bar (valid: text,forms,cookies,console,framework,scripts)");
    for (size_t i = 0; i < std::size(searches); ++i)
        EXPECT_EQ(talk.error(include + 1 + i), searches[i].second) << searches[i].first;
}

TEST(ServeMethods, RunsInjectedScriptsBeforeTheFirstTest) {
    Site site;
    const std::string url = site.page("/", "<title>W</title><p>x</p>");
    Conversation talk;
    talk.add("open", open_params(url));
    const size_t waited = talk.add(
        "wait", R"({"selector_exists":"#made","timeout_ms":100,"inject_scripts":["document.body.id = 'made'"]})");
    talk.run();
    EXPECT_EQ(talk.result(waited).at("ok"), true);
    EXPECT_EQ(talk.result(waited).at("partial"), false);
}

TEST(ServeMethods, AnswersAStockClientAndKeepsItsMemoryOverManyPages) {
    Site site;
    site.route("/sent", [](const SiteRequest& request) {
        return SiteResponse{.body = "<title>Sent</title><p>got " + request.body + "</p>"};
    });
    const std::string form = site.page("/", "<title>Form</title><h1>Form</h1><form action='/sent' method='post'>"
                                            "<input name='q'><button type='submit'>Go</button></form>");
    const std::string small = site.page("/small", "<title>Small!</title><p>x</p>");
    const Outcome outcome =
        run_program({"node", source_path("tests/cli/serve_client.js"), mavo_executable(), form, small, "2000"},
                    {.env = {{"NODE_PATH", source_path("tests/node_modules").string()}}});
    ASSERT_EQ(outcome.status, 0) << outcome;
    const Json report = outcome.json();

    EXPECT_EQ(report.at("ready").at("methods").size(), 14u);
    EXPECT_EQ(report.at("found").at("count"), 1);
    EXPECT_EQ(report.at("filled").at("ok"), true);
    EXPECT_EQ(report.at("submitted").at("ok"), true);
    EXPECT_EQ(report.at("submitted").at("url"), site.url("/sent"));
    EXPECT_EQ(report.at("read").at("text"), "Sent got q=typed");
    EXPECT_EQ(report.at("closed"), json(R"({"closed":true})"));
    EXPECT_EQ(report.at("after_close").at("message"), "no page_id `p1`");
    EXPECT_EQ(report.at("not_a_request").at("error").at("code"), -32700);
    EXPECT_EQ(report.at("ping"), "pong");
    EXPECT_EQ(report.at("status"), 1) << "a line that is not UTF-8 ends the server";
    // 1,800 pages that each leaked their engine would hold far more than this.
    const int64_t grown = report.at("rss_end_kib").get<int64_t>() - report.at("rss_start_kib").get<int64_t>();
    EXPECT_LT(grown, 48 * 1024) << report.at("rss_start_kib") << " KiB at the start";
}

} // namespace
} // namespace mavo::test
