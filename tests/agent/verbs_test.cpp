/*
 * Runs the mavo executable against pages served on the loopback address and checks what a caller
 * of open, read and wait gets back: exit status, stdout and stderr. A test that needs a page
 * registers it with Site, passes its URL to mavo() and looks at the JSON printed on stdout. Status
 * 0 stands for a delivered report, even a partial one, 1 for a load, wait or signing that failed,
 * and 2 for refused arguments. The signing test calls run_mavo directly, because it has to choose
 * the environment and the working folder itself.
 */
#include "agent/surfaces.h"
#include "support/apps.h"
#include "support/json.h"
#include "support/process.h"
#include "support/site.h"

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

namespace mavo::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Sets MAVO_KEY_PLAINTEXT so that a run without --no-sign can create a bare key and sign. With
// neither that variable nor a passphrase, such a run ends with status 1 once the page is there, as
// the signing test below shows.
Outcome mavo(Words args) {
    return run_mavo(std::move(args), {.env = {{"MAVO_KEY_PLAINTEXT", "1"}}});
}

// Without an injected script, open describes the page as fetched, while what the scripts did shows
// up only in the error counts and the partial markers. The title therefore stays "Shop" although
// the script changed it before it threw.
TEST(Open, ReportsTheStaticPageAndWhatItsScriptsDid) {
    Site site;
    const std::string url = site.page("/", R"(<!doctype html><title>Shop</title><h1>Goods</h1><p>All of them.
        <a href=/a>A</a><script>console.error("one"); document.title = "Changed"; throw new Error("late")</script>)");

    // No --no-sign here, so the report must carry both a lineage and a signature. The script's
    // crash makes the report partial but leaves the status at 0. The count of two is the one
    // console.error call plus the uncaught error.
    const Outcome plain = mavo({"open", url});
    ASSERT_EQ(plain.status, 0) << plain;
    const Json page = plain.json();
    EXPECT_EQ(page.at("title"), "Shop");
    EXPECT_EQ(page.at("partial"), true);
    EXPECT_EQ(page.at("partial_reason"), "script_crash");
    EXPECT_EQ(page.at("console_errors_count"), 2);
    EXPECT_THAT(page.at("failed_scripts").at(0).at("message").get<std::string>(), HasSubstr("late"));
    EXPECT_FALSE(page.contains("text"));
    EXPECT_FALSE(page.contains("console"));
    EXPECT_TRUE(page.at("lineage").get<std::string>().starts_with("site:"));
    EXPECT_TRUE(page.contains("sig"));
    // A brace, a newline and two spaces: a successful report is printed indented, unlike the
    // one-line timeout report further down.
    EXPECT_EQ(plain.out.substr(0, 4), "{\n  ");

    // An injected script switches open to the page as its scripts left it: the new title, plus
    // text and console, which the first run did not have. Console entry 0 is the injected log, not
    // the page's own "one". Without signing there is still a plat_hash, but neither lineage nor
    // sig.
    const Outcome injected = mavo({"open", "--no-sign", "--inject-script", "console.log('hi')", url});
    ASSERT_EQ(injected.status, 0) << injected;
    const Json hydrated = injected.json();
    EXPECT_EQ(hydrated.at("title"), "Changed");
    EXPECT_EQ(hydrated.at("text"), "Changed Goods All of them. A");
    EXPECT_EQ(hydrated.at("console").at(0), json(R"({"args": ["hi"], "level": "log"})"));
    EXPECT_TRUE(hydrated.contains("plat_hash"));
    EXPECT_FALSE(hydrated.contains("lineage"));
    EXPECT_FALSE(hydrated.contains("sig"));
}

// A crash in the page's own script gives a partial report with status 0, but a crash in a script
// the caller supplied fails the whole verb. Nothing goes to stdout, and stderr names the flag by
// its position, counted from 1.
TEST(Open, FailsWhenAnInjectedScriptFails) {
    Site site;
    const std::string url = site.page("/", "<title>x</title>");
    const Outcome outcome = mavo({"open", "--no-sign", "--inject-script", "throw new Error('bad')", url});
    EXPECT_EQ(outcome.status, 1) << outcome;
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, HasSubstr("--inject-script #1"));
}

TEST(Open, RefusesBadArgumentsBeforeFetching) {
    // Errors are matched as prefixes, because the message for the unreadable file goes on with a
    // reason that is not pinned here. 256 is one more than a u8 can hold, and -1 already fails as
    // a digit, before any range is looked at.
    const std::pair<Words, std::string> cases[] = {
        {{"open"},
         "usage: mavo open [--explore-links N] [--link-cap M] [--inject-script JS|@FILE]... "
         "[--timeout DUR] <url>\n"},
        {{"open", "--explore-links", "256", "http://x.test/"},
         "--explore-links: invalid u8 `256`: number too large to fit in target type\n"},
        {{"open", "--link-cap", "-1", "http://x.test/"},
         "--link-cap: invalid usize `-1`: invalid digit found in string\n"},
        {{"open", "a", "b"}, "unexpected extra argument `b`; pass a single <url>\n"},
        {{"open", "--inject-script", "@/nonexistent/file.js", "http://x.test/"},
         "--inject-script: failed to read `/nonexistent/file.js`: "},
    };
    for (const auto& [args, error] : cases) {
        const Outcome outcome = mavo(args);
        EXPECT_EQ(outcome.status, 2) << outcome;
        EXPECT_TRUE(outcome.err.starts_with(error)) << outcome;
    }
    const Outcome tab = mavo({"open", "http:/\t/x.test/"});
    EXPECT_EQ(tab.status, 2);
    EXPECT_EQ(tab.json().at("error").at("code"), "invalid_url");
}

// The endless loop never gives control back, so the report can only come from a limit that
// interrupts a running script. No --timeout is passed, so the default of 30000 ms applies and the
// test takes about that long. The whole output is compared, which pins key order, compact form and
// the final newline.
TEST(Open, EndsAPageThatNeverStopsAtTheVerbDeadline) {
    Site site;
    const std::string url = site.page("/", "<title>x</title><script>for (;;) {}</script>");
    const Outcome outcome = mavo({"open", "--no-sign", url});
    EXPECT_EQ(outcome.status, 1) << outcome;
    EXPECT_EQ(outcome.out, R"({"ok":false,"partial":true,"partial_reason":"timeout","timeout_ms":30000,"verb":"open"})"
                           "\n");
}

// Read reports the page after its scripts have run, so the title, the cookies and the console
// count below all include what the inline script did. The second run checks which parts depend on
// flags.
TEST(Read, ReportsTheHydratedPageWithItsSurfaces) {
    Site site;
    site.route("/", [](const SiteRequest&) {
        // The jar refuses the third and the fourth, which the page's response set all the same; the page's script
        // changes the fifth and deletes the last.
        return SiteResponse{.headers = {{"Set-Cookie", "session=1"},
                                        {"Set-Cookie", "hidden=1; HttpOnly"},
                                        {"Set-Cookie", "wide=1; Domain=other.test"},
                                        {"Set-Cookie", "safe=1; Secure"},
                                        {"Set-Cookie", "changed=1"},
                                        {"Set-Cookie", "gone=1"}},
                            .body = R"html(<!doctype html><title>Cart</title><h1>Items</h1>
            <form action=/buy method=POST><input name=qty><button>Buy</button></form>
            <script>document.title = "Cart (1)"; console.error("x"); document.cookie = "late=1";
            document.cookie = "changed=2"; document.cookie = "gone=; Max-Age=0"</script>)html"};
    });
    // No page hashes to the value given with --since. The delta therefore has since_matched false,
    // and all three actions of the page are listed as added.
    const Outcome outcome = mavo({"read", "--no-sign", "--since", "blake3:00", site.url()});
    ASSERT_EQ(outcome.status, 0) << outcome;
    const Json page = outcome.json();
    EXPECT_EQ(page.at("title"), "Cart (1)");
    // A page without a description still has the key, set to null. A missing key would make at()
    // throw instead of comparing.
    EXPECT_EQ(page.at("description"), nullptr);
    EXPECT_EQ(page.at("forms").at(0).at("submit_ref"), "@e2");
    // Seven cookie names were set and five are listed. The HttpOnly one is withheld and the
    // deleted one is gone, while the two that the jar refused are still there. Header order is
    // kept, "changed" holds its new value in its old place, and the script's "late" comes last.
    // Only the cookie with a Domain attribute has host_only false.
    EXPECT_EQ(page.at("cookies"), json(R"([
        {"name": "session", "value": "1", "domain": "127.0.0.1", "path": "/", "host_only": true},
        {"name": "wide", "value": "1", "domain": "other.test", "path": "/", "host_only": false},
        {"name": "safe", "value": "1", "domain": "127.0.0.1", "path": "/", "host_only": true},
        {"name": "changed", "value": "2", "domain": "127.0.0.1", "path": "/", "host_only": true},
        {"name": "late", "value": "1", "domain": "127.0.0.1", "path": "/", "host_only": true}])"));
    EXPECT_EQ(page.at("framework"), "vanilla");
    EXPECT_EQ(page.at("console_errors_count"), 1);
    EXPECT_EQ(page.at("scripts").at("executed"), 1);
    EXPECT_EQ(page.at("delta").at("since_matched"), false);
    EXPECT_EQ(page.at("delta").at("actions_added").size(), 3u);
    EXPECT_TRUE(page.at("content_hash").get<std::string>().starts_with("blake3:"));
    EXPECT_EQ(page.at("lazy_hints").at("more_content_likely"), false);
    // There is no scroll entry unless --auto-scroll is given; the next run asks for it and gets
    // one.
    EXPECT_FALSE(page.contains("scroll"));
    EXPECT_FALSE(page.contains("sig"));

    // Blank items in the list are skipped and spaces around a name are trimmed, so " , text"
    // selects text alone. Without --since the delta is null rather than left out. The page has
    // nothing that loads lazily, so scrolling stops for that reason.
    const Outcome narrow = mavo({"read", "--no-sign", "--include", " , text", "--auto-scroll", site.url()});
    ASSERT_EQ(narrow.status, 0) << narrow;
    const Json text_only = narrow.json();
    EXPECT_TRUE(text_only.contains("text"));
    EXPECT_FALSE(text_only.contains("forms"));
    EXPECT_FALSE(text_only.contains("console"));
    EXPECT_EQ(text_only.at("delta"), nullptr);
    EXPECT_EQ(text_only.at("scroll").at("stop_reason"), "no_lazy_content");
}

// Names are matched by exact case, so "Forms" is unknown although "forms" is valid. The unknown
// ones are listed in the order given, and the valid "text" between them is not mentioned.
TEST(Read, NamesEveryUnknownSurface) {
    const Outcome outcome = mavo({"read", "--include", "Forms,text,x", "http://x.test/"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.json(), json(R"({"ok": false, "error": {"code": "unknown_include_key",
        "message": "unknown --include key(s): Forms, x"}})"));
    // The same message goes to both streams, but only stderr adds the list of valid names.
    EXPECT_EQ(outcome.err,
              "unknown --include key(s): Forms, x (valid: text,forms,cookies,console,framework,scripts)\n");
}

TEST(Read, GivesTheStaticPageWhenTheLoadFailsAndItIsAskedTo) {
    Site site;
    const std::string url = site.page("/", "<title>Still here</title><h1>A</h1><p>b <a href=/c>c</a><meta name=d>");
    const Words args = {"read", "--no-sign", "--inject-script", "throw new Error('broken')"};
    // The page has no scripts of its own, so a plain read of it gives the surfaces that the
    // fallback has to reproduce. The injected script is what breaks the two later runs.
    const Json loaded = mavo({"read", "--no-sign", url}).json();

    // Both failing runs start from the same arguments, so the only difference between them is
    // --best-effort.
    Words best_effort = args;
    best_effort.insert(best_effort.end(), {"--best-effort", url});
    const Outcome outcome = mavo(best_effort);
    ASSERT_EQ(outcome.status, 0) << outcome;
    const Json page = outcome.json();
    EXPECT_EQ(page.at("title"), "Still here");
    // The page as fetched stands in whole for the one the scripts would have left.
    for (const std::string_view surface : {"tree", "actions", "metadata", "description"})
        EXPECT_EQ(page.at(surface), loaded.at(surface)) << surface;
    EXPECT_EQ(page.at("actions").size(), 1);
    EXPECT_EQ(page.at("partial"), true);
    EXPECT_EQ(page.at("partial_reason"), "script_crash");
    EXPECT_THAT(page.at("failed_scripts").at(0).at("message").get<std::string>(),
                testing::StartsWith("hydrate failed: "));
    // The fallback carries neither a content hash nor lazy-loading hints, so a reader of the
    // report must not count on those keys when hydration failed.
    EXPECT_FALSE(page.contains("content_hash"));
    EXPECT_FALSE(page.contains("lazy_hints"));

    // Without --best-effort the same failure ends with status 1 and nothing on stdout, although
    // the page itself was fetched.
    Words strict = args;
    strict.push_back(url);
    const Outcome failed = mavo(strict);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
}

// The cap counts controls over all forms together, not forms. Were it 4000, then with 600 inputs
// each there would be 4000 / 600 + 2 = 8 forms on the page. Six would be shown whole, the seventh
// with the remaining 400 inputs, and the eighth not at all, which makes 7 in the report.
TEST(Read, CutsTheFormsOfAPageAtTheirCapAndSaysSo) {
    Site site;
    constexpr size_t INPUTS = 600;
    const std::string url = site.page("/", forms_page(agent::FORM_CONTROL_CAP / INPUTS + 2, INPUTS));

    const Outcome shown = mavo({"read", "--no-sign", "--include", "forms", url});
    ASSERT_EQ(shown.status, 0) << shown;
    const Json page = shown.json();
    EXPECT_EQ(page.at("partial"), true);
    EXPECT_EQ(page.at("partial_reason"), "forms_truncated");
    const Json& forms = page.at("forms");
    // Both this size and the one of the last form assume that the cap is not a multiple of INPUTS.
    // If it were, no form would be cut in the middle and there would be one fewer.
    ASSERT_EQ(forms.size(), agent::FORM_CONTROL_CAP / INPUTS + 1);
    EXPECT_EQ(forms.front().at("inputs").size(), INPUTS);
    EXPECT_EQ(forms.back().at("inputs").size(), agent::FORM_CONTROL_CAP % INPUTS);

    // The hash covers the forms whether or not they are shown, so they are cut all the same.
    const Json hidden = mavo({"read", "--no-sign", "--include", "", url}).json();
    EXPECT_EQ(hidden.at("partial_reason"), "forms_truncated");
    EXPECT_EQ(hidden.at("content_hash"), page.at("content_hash"));
    EXPECT_FALSE(hidden.contains("forms"));

    // Forms that fill the cap exactly: the next one has no room left, and is left out.
    constexpr size_t FILLING = 4000;
    // The cap has to be a multiple of FILLING for this case. With a cap of 4000 the page has two
    // forms: the first uses up the room, and the second is dropped rather than listed with no
    // inputs. The report must say it was truncated even though no listed form was cut.
    const std::string full = site.page("/full", forms_page(agent::FORM_CONTROL_CAP / FILLING + 1, FILLING));
    const Json filled = mavo({"read", "--no-sign", "--include", "forms", full}).json();
    EXPECT_EQ(filled.at("partial_reason"), "forms_truncated");
    EXPECT_EQ(filled.at("forms").size(), agent::FORM_CONTROL_CAP / FILLING);
    EXPECT_EQ(filled.at("forms").back().at("inputs").size(), FILLING);
}

// Raw stdout is compared, so a difference in key order or spacing fails as much as one in a value.
// Both runs read the same URL from the same Site, and --best-effort keeps a sample whose scripts
// fail at status 0. Samples are served under their file names. The test is skipped when the shared
// data is not there.
TEST(Read, GivesTheSameBytesForEverySamplePageTwice) {
    SHARED_DATA_OR_SKIP(pages, "pages");
    Site site;
    for (const auto& entry : std::filesystem::directory_iterator(pages)) {
        const std::string url = site.page("/" + entry.path().filename().string(), contents_of(entry.path()));
        const Outcome first = mavo({"read", "--best-effort", "--no-sign", url});
        const Outcome second = mavo({"read", "--best-effort", "--no-sign", url});
        EXPECT_EQ(first.status, 0) << entry.path() << first.err;
        EXPECT_EQ(first.out, second.out) << entry.path();
    }
}

// The identity is loaded, or created, only once there is a page to sign: a failed fetch is told as such.
TEST(Signing, TouchesTheIdentityOnlyForAPageThatIsSigned) {
    Site site;
    const std::string url = site.page("/", "<title>Signed</title><h1>Signed</h1>");
    // The answer takes 1000 ms and the run below allows 200 ms, which leaves a wide margin on a
    // slow machine.
    site.route("/slow", [](const SiteRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return SiteResponse{.body = "<title>late</title>"};
    });
    const std::map<std::string, std::string> no_key, plaintext_key = {{"MAVO_KEY_PLAINTEXT", "1"}};
    for (const std::string verb : {"open", "read"}) {
        // Both verbs run under both settings, four rounds in all. The failed fetches must look the
        // same in each, and only the signed run may differ by setting.
        for (const auto* env : {&no_key, &plaintext_key}) {
            const std::string setting = env->empty() ? "no key" : "plaintext key";
            // A new folder for each round, since a key left by an earlier one would let the run
            // without a key setting succeed and would upset the check that nothing was created.
            TempDir dir;
            const auto run = [&](Words args) {
                args.insert(args.begin(), verb);
                return run_mavo(args, {.env = *env, .directory = dir.path()});
            };
            // Port 1 on the loopback address is expected to refuse the connection. Even with no
            // usable key setting, the error has to be about the fetch and not about the identity.
            const Outcome refused = run({"http://127.0.0.1:1/"});
            EXPECT_EQ(refused.status, 1) << verb << ", " << setting << ": " << refused;
            EXPECT_THAT(refused.err, StartsWith("fetch failed: ")) << verb << ", " << setting;
            // A timeout is reported as JSON on stdout with stderr empty, whereas the refused
            // connection above was explained on stderr.
            const Outcome late = run({"--timeout", "200ms", site.url("/slow")});
            EXPECT_EQ(late.status, 1) << verb << ", " << setting << ": " << late;
            EXPECT_EQ(late.json().at("error").at("code"), "timeout") << verb << ", " << setting;
            EXPECT_EQ(late.err, "") << verb << ", " << setting;
            // This has to come before the signed run, which creates the folder when plaintext keys
            // are allowed. Here it shows that neither failed fetch touched the identity.
            EXPECT_FALSE(std::filesystem::exists(dir.path("mavo-local-data"))) << verb << ", " << setting;

            const Outcome signed_page = run({url});
            // With the page in hand and no way to get a key, the verb fails and prints no unsigned
            // report in its place.
            if (env->empty()) {
                EXPECT_EQ(signed_page.status, 1) << verb << ": " << signed_page;
                EXPECT_THAT(signed_page.err, StartsWith("failed to load or create signing identity at ")) << verb;
                EXPECT_EQ(signed_page.out, "") << verb;
            } else {
                EXPECT_EQ(signed_page.status, 0) << verb << ": " << signed_page;
                EXPECT_TRUE(signed_page.json().contains("sig")) << verb;
                EXPECT_TRUE(std::filesystem::exists(dir.path("mavo-local-data/identity.key"))) << verb;
            }
        }
    }
}

// The page logs its error from a timer 50 ms after loading, so a count of 1 shows that messages
// arriving during the wait are included, both for a fixed time and for a polled condition.
TEST(Wait, CountsWhatThePageLogsWhileItIsWaitedOn) {
    Site site;
    const std::string url =
        site.page("/w", "<title>w</title><script>setTimeout(() => console.error('late'), 50)</script>");

    const Outcome timed = mavo({"wait", url, "--time", "1s"});
    ASSERT_EQ(timed.status, 0) << timed;
    EXPECT_EQ(timed.json().at("condition"), "time 1000ms");
    // The elapsed time must equal the requested second exactly. A figure with the jitter of a real
    // clock would fail here.
    EXPECT_EQ(timed.json().at("elapsed_ms"), 1000);
    EXPECT_EQ(timed.json().at("console_errors_count"), 1);

    // Every poll evaluates the condition; the message of the timer that fires between two of them still counts.
    const Outcome polled = mavo({"wait", url, "--url-matches", "never", "--timeout", "300ms"});
    EXPECT_EQ(polled.status, 1) << polled;
    const Json report = polled.json();
    EXPECT_EQ(report.at("ok"), false);
    EXPECT_EQ(report.at("error"), "timeout");
    EXPECT_EQ(report.at("partial_reason"), "wait_timeout");
    EXPECT_EQ(report.at("console_errors_count"), 1);
    // Polling goes in steps of 25 ms, and the reported time is a whole number of them; 300 ms
    // would be twelve.
    EXPECT_EQ(report.at("elapsed_ms").get<uint64_t>() % 25, 0u);

    // With --best-effort an unmet condition still ends with status 0, even when the timeout is
    // zero.
    EXPECT_EQ(mavo({"wait", url, "--url-matches", "never", "--timeout", "0", "--best-effort"}).status, 0);
    const Outcome matched = mavo({"wait", url, "--url-matches", "/w$"});
    EXPECT_EQ(matched.status, 0) << matched;
    // The URL matches from the start, yet the report says 25 and not 0: one polling step is
    // counted before the first match.
    EXPECT_EQ(matched.json().at("elapsed_ms"), 25);
}

// The text asked for is in the data URL itself, so a wait that decoded it would succeed. The
// failure must come from the fetch, with status 1 and not the 2 of a refused argument.
TEST(Wait, LeavesADataUrlToTheHttpClient) {
    const Outcome outcome = mavo({"wait", "data:text/html,<p>x", "--text-contains", "x"});
    EXPECT_EQ(outcome.status, 1) << outcome;
    EXPECT_THAT(outcome.err, StartsWith("fetch failed: I/O error: HTTP error: ")) << outcome;
    EXPECT_EQ(outcome.out, "") << outcome;
}

TEST(Wait, NeedsExactlyOneCondition) {
    // Two conditions are refused just like none. The bad --idle-window is reported although --time
    // is a complete condition by itself, so unused options are checked too. The pattern "(" is an
    // unclosed group, and it is refused as an argument before any page is waited on.
    const std::pair<Words, std::string> cases[] = {
        {{"wait", "http://x.test/"}, "(got 0)"},
        {{"wait", "http://x.test/", "--selector-exists", "a", "--network-idle"}, "(got 2)"},
        {{"wait", "http://x.test/", "--idle-window", "abc", "--time", "1s"}, "--idle-window: "},
        {{"wait", "http://x.test/", "--url-matches", "("}, "--url-matches: invalid regex: "},
        {{"wait", "--time", "1s"}, "usage: mavo wait <url> [condition] [--timeout DUR]"},
    };
    for (const auto& [args, error] : cases) {
        const Outcome outcome = mavo(args);
        EXPECT_EQ(outcome.status, 2) << outcome;
        EXPECT_THAT(outcome.err, HasSubstr(error)) << outcome;
    }
}

} // namespace
} // namespace mavo::test
