#include "agent/plan.h"
#include "agent/stamp.h"
#include "artifact/plat.h"
#include "cli/fetch.h"
#include "cli/page_action.h"
#include "cli/serve/server.h"
#include "cli/serve/sessions.h"
#include "cli/verbs/verbs.h"
#include "support/json.h"
#include "support/process.h"
#include "support/site.h"

#include <gmock/gmock.h>

#include <unistd.h>

#include <thread>

// Pages whose scripts never return, or whose server never finishes, against every verb and method that loads them.
namespace mavo::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

/// A button, a field and a form whose listeners never return; a timer that never returns, and one whose request is
/// answered by code that never returns; a script that never returns; a calm page; a body that comes too late.
void serve_runaway_pages(Site& site) {
    site.page("/listeners", R"(<title>Listeners</title><button id=go>Go</button>
<form id=f action=/sent><input name=q><button>Send</button></form>
<script>
for (const [selector, type] of [["#go", "click"], ["input", "input"], ["#f", "submit"]])
    document.querySelector(selector).addEventListener(type, () => { for (;;) {} });
</script>)");
    site.page("/timer", "<title>Timer</title><script>setTimeout(() => { for (;;) {} }, 100)</script>");
    site.page("/loop", "<title>Loop</title><button id=go>Go</button><script>for (;;) {}</script>");
    site.page("/calm", "<title>Calm</title><p>Still.");
    site.page("/fetching", "<title>Fetching</title><script>"
                           "setTimeout(() => fetch('/calm').then(() => { for (;;) {} }), 100)</script>");
    site.route("/slow", [](const SiteRequest&) {
        std::this_thread::sleep_for(2s);
        return SiteResponse{.body = "<title>Late</title>"};
    });
}

/// A line of page script that holds the engine in one of its own built-ins, over a length the page chose.
constexpr std::string_view BUILT_IN_LOOP = "Array.prototype.indexOf.call({length: 2 ** 53 - 1}, 1)";

/// A built-in over a page-chosen length, inline and from a timer; a queue of requests whose answers come late, made
/// inline and from a timer; a timer that keeps ticking; and pages whose condition holds while a timer never returns.
void serve_endless_pages(Site& site) {
    site.page("/built-in", fmt::format("<title>Built-in</title><script>{}</script>", BUILT_IN_LOOP));
    site.page("/built-in-timer",
              fmt::format("<title>Built-in timer</title><script>setTimeout(() => {}, 10)</script>", BUILT_IN_LOOP));
    site.route("/late", [](const SiteRequest&) {
        std::this_thread::sleep_for(2s);
        return SiteResponse{.body = "late"};
    });
    constexpr std::string_view QUEUE = "for (let i = 0; i < 6; i++) fetch('/late?' + i);";
    site.page("/requests", fmt::format("<title>Requests</title><script>{}</script>", QUEUE));
    site.page("/later-requests",
              fmt::format("<title>Later</title><script>setTimeout(() => {{ {} }}, 50)</script>", QUEUE));
    site.page("/ticking", "<title>Ticking</title><script>var n = 0; setInterval(function () { n++ }, 10)</script>");
    site.page("/held", "<title>Held</title><h1>Here</h1><script>setTimeout(() => { for (;;) {} }, 10)</script>");
    site.page("/routed", "<title>Routed</title><script>"
                         "setTimeout(() => { history.pushState({}, '', '/route77'); for (;;) {} }, 10)</script>");
    site.page("/calm", "<title>Calm</title><p>Still.");
}

/// The server's limit for a method. A sanitizer's build, under the load of a whole run of the tests, may take most of
/// 300 ms to fetch a page and start its engine.
constexpr std::chrono::milliseconds METHOD_LIMIT = UNDER_SANITIZER ? 600ms : 300ms;
/// What the bounds of these tests leave beyond the limit stays the same.
constexpr std::chrono::milliseconds MORE_THAN_THE_LIMIT = METHOD_LIMIT - 300ms;

std::string request(std::string_view method, const Json& params) {
    return to_compact_json(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}});
}

TEST(RunawayPages, EveryServerMethodEndsAtItsLimitAndTheNextRequestIsAnsweredAtOnce) {
    Site site;
    serve_runaway_pages(site);
    cli::serve::ServeState state(cli::build_page_client(0), {}, METHOD_LIMIT);
    const auto answer = [&](std::string_view method, const Json& params) {
        const auto began = std::chrono::steady_clock::now();
        const Json response = parse_json(cli::serve::handle_request(state, request(method, params))).value();
        // A wait's page code has a second more than the wait, for the poll in progress.
        EXPECT_LT(std::chrono::steady_clock::now() - began, (method == "wait" ? 2500ms : 1500ms) + MORE_THAN_THE_LIMIT)
            << method;
        return response;
    };
    const auto open = [&](std::string_view path) {
        return answer("open", {{"url", site.url(path)}}).at("result").at("page_id").get<std::string>();
    };
    const auto closed = [](std::string_view method, const std::string& page_id) {
        return fmt::format("timeout: `{}` ran out of time; page `{}` is closed, its engine having been stopped "
                           "mid-script",
                           method, page_id);
    };

    struct Case {
        std::string path;
        std::string method;
        Json params;
    };
    const Case cases[] = {
        {"/loop", "read", Json::object()},
        {"/listeners", "click", {{"locator", {{"selector", "#go"}}}}},
        {"/listeners", "fill", {{"locator", {{"selector", "input"}}}, {"value", "tea"}}},
        {"/listeners", "submit", {{"locator", {{"selector", "form"}}}}},
        {"/calm", "eval", {{"js", "for (;;) {}"}}},
        {"/timer", "wait", {{"selector_exists", "#never"}, {"timeout_ms", 300}}},
    };
    for (const Case& c : cases) {
        const std::string page_id = open(c.path);
        Json params = c.params;
        params["page_id"] = page_id;
        EXPECT_EQ(answer(c.method, params).at("error").at("message"), closed(c.method, page_id)) << c.method;
        EXPECT_EQ(answer("ping", Json()).at("result"), "pong");
        EXPECT_EQ(answer("eval", {{"js", "1"}, {"page_id", page_id}}).at("error").at("message"),
                  fmt::format("no page_id `{}`", page_id));
    }

    // A page whose engine has run is loaded again in it, and its scripts stop there too.
    const std::string calm = open("/calm");
    EXPECT_EQ(answer("eval", {{"js", "1"}}).at("result").at("value"), 1);
    EXPECT_EQ(answer("navigate", {{"url", site.url("/loop")}}).at("error").at("message"), closed("navigate", calm));

    for (const std::string method : {"open", "navigate"}) {
        EXPECT_EQ(answer(method, {{"url", site.url("/slow")}}).at("error").at("message"),
                  fmt::format("timeout: `{}` ran out of time", method));
    }
    // A request of the page's own ends with the method; no script was stopped, so the page stays.
    const std::string waiting = open("/calm");
    EXPECT_EQ(answer("eval", {{"js", "fetch('/slow').then(r => r.text())"}}).at("error").at("message"),
              "timeout: `eval` ran out of time");
    EXPECT_EQ(answer("eval", {{"js", "document.title"}, {"page_id", waiting}}).at("result").at("value"), "Calm");
    EXPECT_EQ(answer("ping", Json()).at("result"), "pong");
    // So does a form that a script submits, whose answer the script waits for: the submission fails, as it does
    // without a deadline when its server cannot be reached, and the script goes on.
    const Json submitted = answer("eval", {{"js", "document.body.innerHTML = '<form method=post action=/slow></form>';"
                                                  "document.forms[0].submit(); 'sent'"}});
    EXPECT_EQ(submitted.at("result").at("value"), "sent");
    EXPECT_EQ(answer("ping", Json()).at("result"), "pong");
}

/// Every bounded verb, each row in a process of its own and all at once, under limits of a second. A built-in that
/// does not poll the interrupt is given up on 5 s after the deadline, if the interrupt does not end it first; a queue
/// of requests ends at the deadline, not one request after another; a wait leaves a page alone that only ticks, and
/// reports a condition that held however its page code ended.
TEST(RunawayPages, NoBuiltInOrQueueOfRequestsHoldsAVerbPastItsDeadline) {
    Site site;
    serve_endless_pages(site);
    constexpr auto MARGIN = 2s;
    constexpr auto GIVEN_UP = 1s + 5s + MARGIN;
    constexpr auto ENDED = 1s + MARGIN;
    // A wait's page code has a second more than the wait, for the poll in progress.
    constexpr auto WAITED = 2s + MARGIN;
    struct Case {
        Words words;
        std::chrono::milliseconds within;
        int status;
        std::string expected;
    };
    const std::string timeout = R"("kind": "timeout")";
    const std::string wait_timeout = R"("partial_reason": "wait_timeout")";
    const Case cases[] = {
        {{"eval-js", "--js-timeout", "1s", std::string(BUILT_IN_LOOP)}, GIVEN_UP, 1, timeout},
        {{"eval-dom", "--js-timeout", "1s", site.url("/built-in"), "1"}, GIVEN_UP, 1, timeout},
        {{"eval-dom", "--js-fetch", "--js-timeout", "1s", site.url("/requests"), "1"}, ENDED, 1, timeout},
        {{"batch", "read", "--parallel", "1", "--timeout-per-url", "1s", site.url("/built-in"), site.url("/calm")},
         GIVEN_UP,
         0,
         fmt::format(R"({{"url":"{}","ok":false,"error":"timeout: after 1s"}})"
                     "\n"
                     R"({{"url":"{}","ok":true,)",
                     site.url("/built-in"), site.url("/calm"))},
        {{"batch", "read", "--js-fetch", "--timeout-per-url", "1s", site.url("/requests")},
         ENDED,
         1,
         R"("ok":false,"error":"timeout: after 1s")"},
        {{"wait", site.url("/built-in-timer"), "--selector-exists", "#never", "--timeout", "1s"},
         GIVEN_UP + 1s,
         1,
         wait_timeout},
        {{"wait", site.url("/later-requests"), "--network-idle", "--timeout", "1s"}, WAITED, 1, wait_timeout},
        {{"wait", site.url("/held"), "--selector-exists", "h1", "--timeout", "1s"}, WAITED, 0, R"("ok": true)"},
        {{"wait", site.url("/routed"), "--url-matches", "route77", "--timeout", "1s"}, WAITED, 0, R"("ok": true)"},
    };
    std::vector<Outcome> outcomes(std::size(cases));
    std::vector<std::chrono::steady_clock::duration> took(std::size(cases));
    std::vector<std::thread> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        runs.emplace_back([&, i] {
            const auto began = std::chrono::steady_clock::now();
            outcomes[i] = run_mavo(cases[i].words);
            took[i] = std::chrono::steady_clock::now() - began;
        });
    }
    for (std::thread& run : runs)
        run.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_LT(took[i], cases[i].within) << outcomes[i];
        EXPECT_EQ(outcomes[i].status, cases[i].status) << outcomes[i];
        EXPECT_THAT(outcomes[i].out, HasSubstr(cases[i].expected)) << outcomes[i];
    }
}

TEST(RunawayPages, ADurationTooLongForTheClockLastsAsLongAsTheClockGoes) {
    Site site;
    serve_endless_pages(site);
    const std::string calm = site.url("/calm");
    const std::string longest = "9223372036854775807ms";
    TempDir dir;
    dir.write("plan.json", to_compact_json(Json::array({{{"verb", "open"}, {"url", calm}}})));
    const Words cases[] = {
        {"wait", calm, "--time", "100ms", "--timeout", "9223372036854ms"},
        {"wait", calm, "--selector-exists", "p", "--timeout", longest},
        {"eval-js", "--js-timeout", longest, "1"},
        {"eval-dom", "--js-timeout", longest, "--timeout", longest, calm, "document.title"},
        {"batch", "read", "--timeout-per-url", longest, calm},
        {"stamp", "--no-sign", "--timeout", longest, "plan.json"},
    };
    for (const Words& words : cases) {
        const Outcome outcome = run_mavo(words, {.directory = dir.path()});
        EXPECT_EQ(outcome.status, 0) << outcome;
        EXPECT_THAT(outcome.out, testing::Not(HasSubstr("timeout"))) << outcome;
    }
    // A condition that never holds is still waited for when `timeout` ends the run.
    const Outcome waiting = run_shell(
        fmt::format("timeout 2 \"$mavo\" wait {} --selector-exists '#never' --timeout 9223372036854ms", calm));
    EXPECT_EQ(waiting.status, 124) << waiting;
}

/// The same pages through the server's methods and a plan step, under limits of 300 ms.
TEST(RunawayPages, AQueueOfRequestsEndsAMethodOrAStepAtItsLimitAndAWaitLeavesItsPage) {
    Site site;
    serve_endless_pages(site);
    cli::serve::ServeState state(cli::build_page_client(0), {}, METHOD_LIMIT);
    const auto answer = [&](std::string_view method, const Json& params, std::chrono::milliseconds within) {
        const auto began = std::chrono::steady_clock::now();
        const Json response = parse_json(cli::serve::handle_request(state, request(method, params))).value();
        EXPECT_LT(std::chrono::steady_clock::now() - began, within + MORE_THAN_THE_LIMIT)
            << method << " " << to_compact_json(params);
        return response;
    };
    const auto open = [&](std::string_view path) {
        return answer("open", {{"url", site.url(path)}}, 1s).at("result").at("page_id").get<std::string>();
    };

    // Six answers of 2 s each under a limit of 300 ms: the first is cut at the limit and the others are never sent.
    const std::string requests = open("/requests");
    // No script was stopped, so the page stays, and the next method loads it again under its own limit.
    EXPECT_EQ(answer("read", Json::object(), 1200ms).at("error").at("message"), "timeout: `read` ran out of time");
    EXPECT_EQ(answer("eval", {{"js", "document.title"}, {"page_id", requests}}, 1200ms).at("error").at("message"),
              "timeout: `eval` ran out of time");

    const std::string ticking = open("/ticking");
    const Json waited = answer("wait", {{"selector_exists", "#never"}, {"timeout_ms", 300}}, 2s);
    EXPECT_EQ(waited.at("result").at("error"), "timeout") << waited;
    EXPECT_EQ(answer("eval", {{"js", "n > 0"}, {"page_id", ticking}}, 1s).at("result").at("value"), true);

    open("/later-requests");
    const Json idle = answer("wait", {{"network_idle", true}, {"timeout_ms", 300}}, 2500ms);
    EXPECT_EQ(idle.at("result").at("error"), "timeout") << idle;

    open("/held");
    const Json held = answer("wait", {{"selector_exists", "h1"}, {"timeout_ms", 300}}, 2500ms);
    EXPECT_EQ(held.at("result").at("ok"), true) << held;

    // A plan step that loads the page ends at its limit, and fails as a step that ran out of time.
    const Url start = Url::parse(site.url("/requests")).value();
    const std::vector<artifact::Action> plan = {{.verb = artifact::Verb::Open, .url = std::string(start.href())}};
    const auto began = std::chrono::steady_clock::now();
    const agent::PlanRunOutcome run = agent::execute_plan_actions(0, start, net::FetchEngine(), plan, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1200ms);
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.steps.at(0).at("error"), "timeout: the step did not end within 300ms") << run.steps;
}

class RunawayVerbs : public testing::Test {
    // A fresh process, in which nothing has been printed.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

/// A death test sees only standard error, so the child's standard output is sent there.
[[noreturn]] void run_verb(const std::function<cli::ExitCode()>& verb) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    _exit(verb().status());
}

TEST_F(RunawayVerbs, ClickFillAndSubmitStopThePageAtTheDeadlineWithTheirRecord) {
    Site site;
    serve_runaway_pages(site);
    const std::string listeners = site.url("/listeners");
    const std::string loop = site.url("/loop");
    const std::pair<std::string, Words> cases[] = {
        {"click", {listeners, "--selector", "#go"}},
        {"click", {listeners, "--selector", "#go", "--js"}},
        {"click", {loop, "--selector", "#go"}},
        {"click", {loop, "--selector", "#go", "--js"}},
        {"fill", {listeners, "--selector", "input", "tea"}},
        {"fill", {listeners, "--js", "--selector", "input", "tea"}},
        {"submit", {listeners, "--selector", "form"}},
        {"submit", {loop, "--selector", "#go"}},
    };
    for (const auto& [verb, words] : cases) {
        const auto act = [&]() -> cli::ExitCode {
            const Deadline deadline = Deadline::after(300ms);
            if (verb == "submit")
                return cli::run_submit(words, deadline);
            return cli::run_page_action(cli::read_page_action(words, verb, verb == "fill" ? 2 : 1, "").value(),
                                        deadline);
        };
        const std::string record =
            fmt::format(R"({{"ok":false,"partial":true,"partial_reason":"timeout","timeout_ms":300,"verb":"{}"}})"
                        "\n",
                        verb);
        EXPECT_EXIT(run_verb(act), testing::ExitedWithCode(1), testing::Eq(record)) << verb << " " << words[0];
    }
}

TEST(RunawayPages, WaitAndTheEvalVerbsStopAtTheirOwnLimits) {
    Site site;
    serve_runaway_pages(site);
    const Words waits[] = {
        {"wait", site.url("/timer"), "--selector-exists", "#never", "--timeout", "1s"},
        {"wait", site.url("/timer"), "--time", "5s", "--timeout", "1s"},
        {"wait", site.url("/fetching"), "--network-idle", "--timeout", "1s"},
    };
    for (const Words& words : waits) {
        const auto began = std::chrono::steady_clock::now();
        const Outcome outcome = run_mavo(words);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << outcome;
        EXPECT_EQ(outcome.status, 1) << outcome;
        const Json report = outcome.json();
        EXPECT_EQ(report.at("error"), "timeout") << outcome;
        EXPECT_EQ(report.at("partial_reason"), "wait_timeout") << outcome;
    }

    // A span below a millisecond is still a limit.
    const Outcome evaluated = run_mavo({"eval-js", "--js-timeout", "0.0001ms", "for (;;) {}"});
    EXPECT_EQ(evaluated.status, 1) << evaluated;
    EXPECT_EQ(evaluated.json().at("error").at("kind"), "timeout") << evaluated;
    EXPECT_EQ(evaluated.json().at("error").at("timeout_ms"), 1) << evaluated;
}

/// What only the executable shows: that each verb and the server run under the fixed limit of 30 s, and give up on
/// page code 5 s after it. The runs go at once, so that the test takes that long only once.
TEST(RunawayPages, EachVerbEndsByItselfAfterThirtySeconds) {
    Site site;
    serve_runaway_pages(site);
    serve_endless_pages(site);
    const std::string built_in = site.url("/built-in");
    const std::string listeners = site.url("/listeners");
    const std::string loop = site.url("/loop");
    TempDir dir;

    // A plat of the page whose button never returns, recorded under a short limit: one that the open step, whose
    // script meets the deadline at its first polling point, stays within where a loaded sanitizer's build takes a
    // while to make the engine, and at which the click is stopped.
    const std::vector<artifact::Action> plan = {{.verb = artifact::Verb::Open, .url = listeners},
                                                {.verb = artifact::Verb::Click, .ref = "@e0"}};
    Json plan_json = Json::array();
    for (const artifact::Action& action : plan)
        plan_json.push_back(artifact::action_to_json(action));
    const net::FetchEngine recording(
        {.mode = net::CassetteMode::Recording, .cassette = std::make_shared<net::Cassette>()});
    const Url start = Url::parse(listeners).value();
    const agent::PlanRunOutcome recorded = agent::execute_plan_actions(0, start, recording, plan, 2s);
    // A run stops at its first failed step: the open is recorded, the click ran out of time.
    ASSERT_EQ(recorded.steps.size(), 2u) << recorded.steps;
    Json plat = agent::build_plat(recorded, start, plan_json, 0, recording.cassette()->to_json(), "stamp");
    plat["plat_hash"] = artifact::plat_hash(plat);
    dir.write("plat.json", to_pretty_json(plat));
    dir.write("plan.json", to_compact_json(plan_json));
    dir.write("built-in.json", to_compact_json(Json::array({{{"verb", "open"}, {"url", built_in}}})));

    const auto line = [](std::string_view method, const Json& params) { return request(method, params) + "\n"; };
    const auto conversation = [&](const std::string& url) {
        return line("open", {{"url", url}}) + line("read", Json::object()) + line("ping", Json()) +
               line("read", {{"page_id", "p1"}});
    };
    struct Case {
        Words words;
        int status;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"click", listeners, "--selector", "#go"},
         1,
         {R"({"ok":false,"partial":true,"partial_reason":"timeout","timeout_ms":30000,"verb":"click"})"
          "\n"}},
        {{"wait", loop, "--selector-exists", "#never", "--timeout", "60s"},
         1,
         {R"({"ok":false,"partial":true,"partial_reason":"timeout","timeout_ms":30000,"verb":"wait"})"
          "\n"}},
        {{"stamp", "--no-sign", "plan.json"}, 1, {"timeout: the step did not end within 30000ms", "stamp aborted"}},
        {{"run", "plat.json"}, 1, {"timeout: the step did not end within 30000ms", "run aborted at step 1"}},
        {{"refresh", "plat.json"}, 2, {"stamp_partial"}},
        {{"serve", loop},
         0,
         {"timeout: `read` ran out of time; page `p1` is closed", R"({"jsonrpc":"2.0","id":1,"result":"pong"})",
          "no page_id `p1`"}},
        // A built-in that does not come back to the interrupt, unless the interrupt ends it first, is given up on.
        {{"read", built_in},
         1,
         {R"({"ok":false,"partial":true,"partial_reason":"timeout","timeout_ms":30000,"verb":"read"})"
          "\n"}},
        {{"wait", built_in, "--selector-exists", "#never", "--timeout", "1s"},
         1,
         {R"({"ok":false,"partial":true,"partial_reason":"timeout","timeout_ms":30000,"verb":"wait"})"
          "\n"}},
        {{"stamp", "--no-sign", "built-in.json"}, 1, {"timeout: the step did not end within 30000ms"}},
        {{"serve", built_in},
         0,
         {"timeout: `read` ran out of time; page `p1` is closed", R"({"jsonrpc":"2.0","id":1,"result":"pong"})",
          "no page_id `p1`"}},
    };
    std::vector<std::unique_ptr<Process>> runs;
    for (const Case& c : cases) {
        const bool serve = c.words[0] == "serve";
        Words command = {mavo_executable()};
        command.insert(command.end(), c.words.begin(), serve ? c.words.begin() + 1 : c.words.end());
        runs.push_back(std::make_unique<Process>(
            command, RunOptions{.input = serve ? conversation(c.words[1]) : "", .directory = dir.path()}));
    }
    const auto began = std::chrono::steady_clock::now();
    for (size_t i = 0; i < runs.size(); ++i) {
        const Outcome outcome = runs[i]->wait();
        EXPECT_EQ(outcome.status, cases[i].status) << outcome;
        for (const std::string& expected : cases[i].expected)
            EXPECT_THAT(outcome.out, HasSubstr(expected)) << outcome;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, 50s);
}

} // namespace
} // namespace mavo::test
