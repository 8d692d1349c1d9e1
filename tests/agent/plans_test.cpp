/*
 * Drives the `mavo` command end to end: a test writes a plan, template or plat into a temporary
 * directory, runs a subcommand there and judges it by exit status, stdout and stderr. The output
 * of `stamp` is saved to a file and becomes the input of `run`, `replay` or `refresh`, so the
 * order of calls inside a test matters. Pages come from a local `Site`, which some tests stop or
 * change between two commands to tell recorded answers from live ones. The timeout test alone
 * skips the command and calls the plan executor in-process.
 */
#include "agent/plan.h"
#include "support/json.h"
#include "support/process.h"
#include "support/site.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

namespace mavo::test {
namespace {

using testing::HasSubstr;

// `mavo_in` passes this to each command it starts, so signing works without a passphrase; the
// command's own error text names the variable as the way to keep a bare seed.
const std::map<std::string, std::string> PLAINTEXT_KEY = {{"MAVO_KEY_PLAINTEXT", "1"}};

// Relative names such as `plan.json` or `bad.key` are looked up in the directory given here, so
// commands that read each other's output must share one `TempDir`.
Outcome mavo_in(const TempDir& dir, Words args) {
    return run_mavo(std::move(args), {.env = PLAINTEXT_KEY, .directory = dir.path()});
}

// Joins actions that are already JSON text and does not check them, so a malformed action reaches
// the command as it is. A comma is added once the text is longer than the opening bracket: two
// actions A and B give `[A,B]`, and an empty list gives `[]`.
std::string plan_of(const std::vector<std::string>& actions) {
    std::string plan = "[";
    for (const std::string& action : actions)
        plan += (plan.size() > 1 ? "," : "") + action;
    return plan + "]";
}

/// A shop whose page uses timers, randomness, fetch and a module, with a link and two look-alike buttons.
void serve_shop(Site& site) {
    // Refs number links, forms and controls in document order, and the tests rely on the numbers:
    // `@e0` to `@e5` are the links, `@e6` and `@e7` the two buttons, `@e8` the lone input, `@e9`
    // the search form holding `@e10` and `@e11`, and `@e12` the form holding `@e13`. Inserting an
    // element among them shifts the refs after it and breaks the plans below.
    site.page("/", R"(<!doctype html><title>Shop</title><h1>Shop</h1>
<a href="/next">Next</a> <a href="javascript:void 0">Run</a> <a href=" MAILTO:shop@example.test">Mail</a>
<a href="TEL:123">Call</a> <a href="data:text/html,x">Data</a> <a href="#">Top</a>
<button>One</button><button>Two</button><input name=q type=text>
<form action=/search><input name=term><button>Search</button></form><form action=http://127.0.0.1:1/><button>Dead</button></form>
<script>setTimeout(() => { document.title = "Shop " + Math.random(); }, 0);
document.querySelectorAll("button")[1].addEventListener("click", () => { document.querySelector("h1").textContent = "Second"; });
fetch("/data.json").then(r => r.json()).then(d => { document.querySelector("h1").dataset.n = d.n; });</script>
<script type="module">import {word} from "/mod.js"; document.body.append(word);</script>)");
    // The inline script fetches this and the module script imports the next one, so opening the
    // shop takes three requests: page, data and module.
    site.serve("/data.json", {.type = "application/json", .body = R"({"n": 5})"});
    site.serve("/mod.js", {.type = "text/javascript", .body = R"(export const word = "imported";)"});
    site.page("/next", "<!doctype html><title>Next</title><p>The next page.");
    // The title repeats the request target, which shows how the form was encoded. The link is the
    // single action on this page, so it is `@e0` here: refs start again on each page.
    site.route("/search", [](const SiteRequest& request) {
        return SiteResponse{.body = "<!doctype html><title>Found " + request.target + "</title><a href=/next>More</a>"};
    });
}

TEST(Plans, StampedPlatsRunAgainByteForByteWithTheSiteGone) {
    Site site;
    serve_shop(site);
    TempDir dir;
    // The first four actions stay on the shop page. The submit leads to `/search`, and the last
    // click follows that page's own `@e0` to `/next`. One ref is written without its `@`.
    const std::string plan = plan_of({
        R"({"verb": "open", "url": ")" + site.url("/") + R"("})",
        R"({"verb": "click", "ref": "e7"})",
        R"({"verb": "fill", "ref": "@e8", "value": "shoes"})",
        R"({"verb": "fill", "ref": "@e10", "value": "red shoes"})",
        R"({"verb": "submit", "ref": "@e11"})",
        R"({"verb": "click", "ref": "@e0"})",
    });
    dir.write("plan.json", plan);

    // The page's timer puts a random number into the title, so the seed has to be part of what is
    // stored for a later run to give the same result.
    const Outcome stamped = mavo_in(dir, {"stamp", "--seed", "7", "plan.json"});
    ASSERT_EQ(stamped.status, 0) << stamped;
    const Json plat = stamped.json();
    // Both sides are parsed JSON, so spacing and key order in the written plan do not matter.
    EXPECT_EQ(plat.at("plan"), json(plan));
    EXPECT_EQ(plat.at("seed"), 7);
    EXPECT_EQ(plat.at("title"), "Next");
    EXPECT_TRUE(plat.at("lineage").get<std::string>().starts_with("site:"));
    EXPECT_TRUE(plat.contains("sig"));
    const Json& steps = plat.at("steps");
    ASSERT_EQ(steps.size(), 6);
    // The inline script and the module count as one each.
    EXPECT_EQ(steps[0].at("observed").at("scripts").at("executed"), 2);
    // The plan said `e7`; the plat reports the ref with its `@`.
    EXPECT_EQ(steps[1].at("observed").at("ref"), "@e7");
    EXPECT_EQ(steps[1].at("observed").at("kind"), "dom-event");
    // Pressing the button submits the form it lies in.
    EXPECT_EQ(steps[4].at("url_after"), site.url("/search?term=red+shoes"));
    // The link on the search page leads to a real address, so this click is reported as a
    // navigation, unlike the button click in step 1.
    EXPECT_EQ(steps[5].at("observed").at("kind"), "navigation");
    // Times come from a counter that starts at the epoch and moves one millisecond per reading,
    // not from the wall clock. A step takes two readings, so step 5 starts at 2 * 5 = 10 ms and
    // ends at 11 ms. Real times would make the output differ between runs.
    EXPECT_EQ(steps[5].at("started_at"), "1970-01-01T00:00:00.010Z");
    EXPECT_EQ(steps[5].at("finished_at"), "1970-01-01T00:00:00.011Z");
    for (const Json& step : steps)
        EXPECT_EQ(step.at("status"), "ok") << step;
    // Three requests for the shop, one for `/search` and one for `/next`.
    EXPECT_EQ(plat.at("cassette").at("records").size(), 5);
    dir.write("plat.json", stamped.out);

    // From here on no request can be answered by the site, so what the commands below report must
    // come from the plat.
    site.stop();
    const Outcome run = mavo_in(dir, {"run", "plat.json"});
    EXPECT_EQ(run.status, 0) << run;
    // The compared text includes `sig`, so the new run has to arrive at the same signature as well
    // as the same steps.
    EXPECT_EQ(run.out, stamped.out);

    const Outcome replay = mavo_in(dir, {"replay", "plat.json"});
    ASSERT_EQ(replay.status, 0) << replay;
    EXPECT_EQ(replay.json().at("steps_count"), 6);
    EXPECT_EQ(replay.json().at("cassette_records"), 5);
    // This is the address where the plan ended, not the `/` that it opened first.
    EXPECT_EQ(replay.json().at("start_url"), site.url("/next"));
    // With `--plan` the plain action list comes back, in the form that `stamp` accepts as input.
    const Outcome plan_only = mavo_in(dir, {"replay", "--plan", "plat.json"});
    EXPECT_EQ(plan_only.json(), json(plan));
}

TEST(Plans, ActionsReachTheElementTheirRefNames) {
    Site site;
    serve_shop(site);
    TempDir dir;
    // The second of two buttons that one selector matches: its listener renames the heading.
    dir.write("plan.json", plan_of({R"({"verb": "open", "url": ")" + site.url("/") + R"("})",
                                    R"({"verb": "click", "ref": "@e7"})"}));
    // `--no-sign` leaves out both `sig` and `lineage`, as the last two checks show.
    const Outcome stamped = mavo_in(dir, {"stamp", "--no-sign", "plan.json"});
    ASSERT_EQ(stamped.status, 0) << stamped;
    const Json plat = stamped.json();
    // The page's listener hangs on the button at index 1. A click sent to the first match of
    // `button` would hit `@e6` and leave the heading as "Shop".
    EXPECT_EQ(plat.at("tree").at("root").at("children").at(0).at("heading"), "Second") << plat.at("tree");
    EXPECT_FALSE(plat.at("steps")[1].at("observed").contains("ref_drift"));
    EXPECT_FALSE(plat.contains("lineage"));
    EXPECT_FALSE(plat.contains("sig"));
}

TEST(Plans, LinksToNoPageAreClickedAndNotFollowed) {
    Site site;
    serve_shop(site);
    TempDir dir;
    // The schemes are in mixed case on purpose of the check: `MAILTO:` and `TEL:` must be
    // recognised like their lower-case forms. The expected values keep that case but lose the
    // space that the page has before `MAILTO:`.
    const std::pair<std::string, std::string> links[] = {{"@e1", "javascript:void 0"},
                                                         {"@e2", "MAILTO:shop@example.test"},
                                                         {"@e3", "TEL:123"},
                                                         {"@e4", "data:text/html,x"}};
    // `plan.json` is overwritten on each turn, and the page is opened afresh, so no click sees the
    // effects of an earlier one.
    for (const auto& [ref, href] : links) {
        dir.write("plan.json", plan_of({R"({"verb": "open", "url": ")" + site.url("/") + R"("})",
                                        R"({"verb": "click", "ref": ")" + ref + R"("})"}));
        const Outcome stamped = mavo_in(dir, {"stamp", "--no-sign", "plan.json"});
        ASSERT_EQ(stamped.status, 0) << stamped;
        const Json observed = stamped.json().at("steps").at(1).at("observed");
        // The click is still delivered to the element and the step succeeds; what must not happen
        // is a change of address, which the last check of the loop covers.
        EXPECT_EQ(observed.at("kind"), "dom-event") << ref;
        EXPECT_EQ(observed.at("href"), href) << ref;
        EXPECT_EQ(stamped.json().at("url"), site.url("/")) << ref;
    }
    // "#" is a link to the page itself, and is followed.
    dir.write("plan.json", plan_of({R"({"verb": "open", "url": ")" + site.url("/") + R"("})",
                                    R"({"verb": "click", "ref": "@e5"})"}));
    const Outcome top = mavo_in(dir, {"stamp", "--no-sign", "plan.json"});
    ASSERT_EQ(top.status, 0) << top;
    EXPECT_EQ(top.json().at("steps")[1].at("observed").at("kind"), "navigation");
    // The fragment is resolved against the page's address, and the empty fragment keeps its `#`.
    EXPECT_EQ(top.json().at("steps")[1].at("observed").at("navigated_to"), site.url("/#"));
}

TEST(Plans, AFailedStepEndsTheRunAndTheSignedPlatTellsOfIt) {
    Site site;
    serve_shop(site);
    TempDir dir;
    dir.write("plan.json",
              plan_of({R"({"verb": "click", "ref": "e0"})", R"({"verb": "open", "url": ")" + site.url("/") + R"("})",
                       R"({"verb": "click", "ref": "@e99"})", R"({"verb": "click", "ref": "@e0"})"}));
    // The plan fails at its third action, yet the command still prints a complete JSON plat on
    // stdout. Exit status 1 is what tells the caller of the failure.
    const Outcome stamped = mavo_in(dir, {"stamp", "plan.json"});
    EXPECT_EQ(stamped.status, 1) << stamped;
    const Json plat = stamped.json();
    EXPECT_EQ(plat.at("error"), "stamp aborted at step 2: see `steps`");
    // The plan has four actions. The failed one is recorded as the last step, and the click on
    // `@e0` after it leaves no entry.
    ASSERT_EQ(plat.at("steps").size(), 3);
    // The click before the open loads the entry URL itself.
    EXPECT_EQ(plat.at("steps")[0].at("status"), "ok");
    // Step numbers count from 0, so the "step 2" of the error message above is this entry. With no
    // element found there is nothing to observe, hence no `observed` field.
    EXPECT_EQ(plat.at("steps")[2].at("error"), "no element at ref `@e99`");
    EXPECT_FALSE(plat.at("steps")[2].contains("observed"));
    EXPECT_TRUE(plat.contains("sig"));
}

TEST(Plans, ASubmissionThatGotNoAnswerFailsItsStep) {
    Site site;
    serve_shop(site);
    TempDir dir;
    // `@e13` is the button of the form whose action is port 1 on the loopback address. The test
    // needs that port to have no listener, so that the connection fails.
    dir.write("plan.json", plan_of({R"({"verb": "open", "url": ")" + site.url("/") + R"("})",
                                    R"({"verb": "submit", "ref": "@e13"})"}));
    const Outcome stamped = mavo_in(dir, {"stamp", "--no-sign", "plan.json"});
    EXPECT_EQ(stamped.status, 1) << stamped;
    const Json step = stamped.json().at("steps").at(1);
    EXPECT_EQ(step.at("status"), "error");
    // Only the start of the message is fixed, since the rest depends on how the connection failed.
    EXPECT_THAT(step.at("error").get<std::string>(), testing::StartsWith("js submit failed: ")) << step;
}

TEST(Plans, NothingIsSentWhenTheKeyCannotBeHad) {
    Site site;
    serve_shop(site);
    TempDir dir;
    dir.write("plan.json", plan_of({R"({"verb": "open", "url": ")" + site.url("/") + R"("})"}));
    // Five bytes that cannot be loaded as a key.
    dir.write("bad.key", "short");
    const Outcome stamped = mavo_in(dir, {"stamp", "--key", "bad.key", "plan.json"});
    EXPECT_EQ(stamped.status, 1) << stamped;
    EXPECT_EQ(stamped.out, "");
    EXPECT_THAT(stamped.err, HasSubstr("failed to load or create signing identity at `bad.key`"));
    EXPECT_THAT(stamped.err, HasSubstr(" (set MAVO_KEY_PASSPHRASE to encrypt, MAVO_KEY_PLAINTEXT=1 for a bare seed, "
                                       "or --no-sign)\n"));
    // The key has to be resolved before the plan starts. Were it loaded only when signing, the
    // page would already have been requested by the time the error appeared.
    EXPECT_TRUE(site.requests().empty());
}

TEST(Plans, RunTellsWhatToSetOnALineOfItsOwnWhenTheKeyCannotBeHad) {
    Site site;
    serve_shop(site);
    TempDir dir;
    dir.write("plan.json", plan_of({R"({"verb": "open", "url": ")" + site.url("/") + R"("})"}));
    // This first stamp uses the default key and must succeed, so that the later failure can come
    // only from `--key bad.key`.
    const Outcome stamped = mavo_in(dir, {"stamp", "plan.json"});
    ASSERT_EQ(stamped.status, 0) << stamped;
    dir.write("plat.json", stamped.out);
    dir.write("bad.key", "short");

    const Outcome run = mavo_in(dir, {"run", "--key", "bad.key", "plat.json"});
    EXPECT_EQ(run.status, 1) << run;
    EXPECT_EQ(run.out, "");
    // `MatchesRegex` has to match the whole of stderr, so any further output fails the test. The
    // cause is matched by `[^\n]*`, which keeps it on one line, and the advice follows on a second
    // line indented by two spaces. `stamp` instead puts its advice in brackets on the same line.
    EXPECT_THAT(run.err, testing::MatchesRegex("failed to load or create signing identity at `bad.key`: identity: "
                                               "[^\n]*\n  set MAVO_KEY_PASSPHRASE to encrypt the key at rest, or "
                                               "MAVO_KEY_PLAINTEXT=1 to store it unencrypted, or pass --no-sign\n"));
}

TEST(Plans, RunRefusesAChangedPlat) {
    Site site;
    serve_shop(site);
    TempDir dir;
    dir.write("plan.json", plan_of({R"({"verb": "open", "url": ")" + site.url("/") + R"("})"}));
    const Outcome stamped = mavo_in(dir, {"stamp", "plan.json"});
    ASSERT_EQ(stamped.status, 0) << stamped;
    // With the site gone, the failure of the forced run below cannot be hidden by a fresh fetch.
    site.stop();

    // One byte of a recorded body.
    Json plat = stamped.json();
    // A reference into `plat`, so changing it edits the document itself. It dangles once
    // `cassette` is erased further down and must not be used after that.
    std::string& body = plat["cassette"]["records"][0]["response_body_b64"].get_ref<std::string&>();
    // Swapping one base64 letter for another keeps the text decodable, and the choice guarantees a
    // real change whatever the letter was. A body that starts with `<` encodes to a leading `P`,
    // which becomes `A` here.
    body[0] = body[0] == 'A' ? 'B' : 'A';
    dir.write("changed.json", to_pretty_json(plat));
    // The plat's hash no longer fits its content, so `run` stops before executing a step and
    // prints an error object instead of a plat.
    const Outcome changed = mavo_in(dir, {"run", "changed.json"});
    EXPECT_EQ(changed.status, 1) << changed;
    EXPECT_EQ(changed.json().at("error").at("code"), "plat_integrity_mismatch");
    EXPECT_THAT(changed.err, HasSubstr("refusing to replay a tampered plat"));

    // Past the check, the body no longer has its recorded digest, and the open fails.
    const Outcome forced = mavo_in(dir, {"run", "--no-verify-input", "changed.json"});
    EXPECT_EQ(forced.status, 1) << forced;
    EXPECT_EQ(forced.json().at("error"), "run aborted at step 0: see `steps`");
    // The plat still says that step 0 was ok; the new run is compared with that record step by
    // step.
    EXPECT_THAT(forced.err, HasSubstr("run: step 0 status mismatch — recorded ok, re-executed error\n"));

    // Without a cassette there is nothing to replay from. This is bad input and gives status 2,
    // whereas the mismatch and the failed step above gave 1.
    plat.erase("cassette");
    plat.erase("sig");
    dir.write("bare.json", to_pretty_json(plat));
    const Outcome bare = mavo_in(dir, {"run", "--no-verify-input", "bare.json"});
    EXPECT_EQ(bare.status, 2) << bare;
    EXPECT_THAT(bare.err, HasSubstr("input plat carries no `cassette` field"));
}

TEST(Plans, RefreshReportsAChangedSiteAndKeepsThePlatsSeed) {
    Site site;
    std::string title = "First";
    // `title` is captured by reference, so assigning to it later changes what the next request
    // gets. The random suffix added by the script makes a change of seed visible in the page as
    // well.
    site.route("/", [&](const SiteRequest&) {
        return SiteResponse{.body = "<!doctype html><title>" + title +
                                    "</title><script>document.title += Math.random()</script>"};
    });
    TempDir dir;
    dir.write("plan.json", plan_of({R"({"verb": "open", "url": ")" + site.url("/") + R"("})"}));
    const Outcome stamped = mavo_in(dir, {"stamp", "--seed", "9", "plan.json"});
    ASSERT_EQ(stamped.status, 0) << stamped;
    dir.write("plat.json", stamped.out);

    // No seed is given, so 9 has to be taken from the plat. Any other seed would change the title
    // and count as drift, as the next command shows.
    const Outcome same = mavo_in(dir, {"refresh", "plat.json"});
    EXPECT_EQ(same.status, 0) << same;
    EXPECT_EQ(same.json().at("drifted"), false);
    EXPECT_FALSE(same.json().contains("diff"));

    // The site has not changed yet, so the differing seed alone accounts for status 1. This check
    // must stay before the new title is set.
    const Outcome other_seed = mavo_in(dir, {"refresh", "--seed", "1", "plat.json"});
    EXPECT_EQ(other_seed.status, 1) << other_seed;

    title = "Second";
    const Outcome changed = mavo_in(dir, {"refresh", "plat.json"});
    EXPECT_EQ(changed.status, 1) << changed;
    EXPECT_EQ(changed.json().at("drifted"), true);
    // The plan is the same although the result is not, which places the change in the site rather
    // than in the actions.
    EXPECT_EQ(changed.json().at("diff"), json(R"({"plan_identical": true})"));
    EXPECT_EQ(changed.json().at("input_plat_hash"), stamped.json().at("plat_hash"));
    EXPECT_EQ(changed.err, "drift detected: plat_hash changed\n");

    // A plan is a bare array and has no earlier hash to compare with, so this is refused as bad
    // input with status 2, not reported as drift.
    const Outcome bare_plan = mavo_in(dir, {"refresh", "plan.json"});
    EXPECT_EQ(bare_plan.status, 2);
    EXPECT_EQ(bare_plan.json().at("error").at("kind"), "no_plat_hash");
}

TEST(Plans, EveryPageRunsAgainAsItWasStamped) {
    // Skips the test when the shared page directory is not there.
    SHARED_DATA_OR_SKIP(pages, "pages");
    Site site;
    TempDir dir;
    for (const auto& file : std::filesystem::directory_iterator(pages)) {
        const std::string path = "/" + file.path().filename().string();
        site.page(path, contents_of(file.path()));
        dir.write("plan.json", plan_of({R"({"verb": "open", "url": ")" + site.url(path) + R"("})"}));
        const Outcome stamped = mavo_in(dir, {"stamp", "--no-sign", "plan.json"});
        EXPECT_EQ(stamped.status, 0) << path << stamped.err;
        dir.write("plat.json", stamped.out);
        // `run` is not told `--no-sign` here. The equality below therefore also shows that an
        // unsigned plat runs again to unsigned output.
        const Outcome run = mavo_in(dir, {"run", "plat.json"});
        EXPECT_EQ(run.status, 0) << path << run.err;
        // Comparing inside `EXPECT_TRUE` keeps two complete plats out of the failure message; the
        // path is enough to find the page.
        EXPECT_TRUE(run.out == stamped.out) << path;
    }
}

TEST(Plans, RefuseBadWordsBeforeAnyRequest) {
    TempDir dir;
    // The address is port 1, so a request that slipped through would end in a connection error and
    // not in the expected text.
    dir.write("plan.json", R"([{"verb": "open", "url": "http://127.0.0.1:1/"}])");
    dir.write("array.json", "[1]");
    dir.write("numbered.json", R"({"plat_hash": 5})");
    // Arguments, exit status and the beginning of stderr. The seed 18446744073709551616 is 2 to
    // the power of 64, one more than the largest 64-bit value, and must be told apart from `-1`,
    // which has a character that is no digit.
    const std::tuple<Words, int, std::string> cases[] = {
        {{"stamp"}, 2, "usage: mavo stamp [--seed N] [--timeout DUR] <file.json|plat-hash|->\n"},
        {{"stamp", "plan.json", "--key"}, 2, "--key needs a value (path to the Ed25519 identity key)\n"},
        {{"stamp", "--lineage"}, 2, "--lineage needs a value (a label to group plats under one TOFU pin)\n"},
        {{"stamp", "--seed", "-1", "plan.json"}, 2, "--seed: invalid u64 `-1`: invalid digit found in string\n"},
        {{"stamp", "--seed", "18446744073709551616", "plan.json"},
         2,
         "--seed: invalid u64 `18446744073709551616`: number too large to fit in target type\n"},
        {{"stamp", "--param", "plan.json"}, 2, "unknown flag `--param`\n"},
        {{"stamp", "a.json", "b.json"}, 2, "unexpected positional `b.json`\n"},
        {{"stamp", "missing.json"}, 2, "cannot read `missing.json`: "},
        {{"stamp", "array.json"}, 2, "stamp: plan array is not a canonical Action[]: "},
        {{"run", "plan.json"},
         2,
         "run: cannot verify input plat integrity: plat JSON has no `plat_hash` field; pass `--no-verify-input` to "
         "skip this check\n"},
        {{"run", "numbered.json"},
         2,
         "run: cannot verify input plat integrity: plat JSON's `plat_hash` is not a string; pass `--no-verify-input` "
         "to skip this check\n"},
        {{"run", "--no-verify-input", "plan.json"}, 2, "run: input plat carries no `cassette` field"},
        {{"refresh"}, 2, "usage: mavo refresh [--seed N] [--timeout DUR] <plat.plat|->\n"},
        {{"refresh", "--verbose", "x"}, 2, "unknown flag `--verbose`\n"},
        {{"replay", "--plan"}, 2, "usage: mavo replay [--plan] <plat.plat|plat-hash|->\n"},
        {{"replay", "plan.json", "--verbose"}, 2, "replay: unknown flag `--verbose`\n"},
        {{"replay", "plan.json"}, 2, "`plan.json` has no `steps` field — it was not produced by `mavo stamp` or "},
        {{"stamp", "--template", "--no-sign", "t.json"}, 2, "stamp --template: unknown flag `--no-sign`\n"},
        {{"stamp", "--template"}, 2, "stamp --template requires a template path\n"},
        {{"stamp", "--template", "t.json", "--values", "{\"a\": null}"},
         2,
         "stamp --values: value for `a` must be a string, number, or boolean\n"},
        {{"stamp", "--template", "t.json", "--values", ""}, 2, "stamp --values: not valid JSON: "},
    };
    for (const auto& [args, status, error] : cases) {
        const Outcome outcome = mavo_in(dir, args);
        EXPECT_EQ(outcome.status, status) << outcome;
        // A prefix is enough because some messages end in text from the system or the JSON parser,
        // such as the reason after "cannot read `missing.json`: ".
        EXPECT_TRUE(outcome.err.starts_with(error)) << outcome;
        EXPECT_EQ(outcome.out, "") << outcome;
    }
    // Help that was asked for goes to stdout with status 0. The same usage line goes to stderr
    // with status 2 when the argument is missing.
    const Outcome help = mavo_in(dir, {"refresh", "-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, "usage: mavo refresh [--seed N] [--timeout DUR] <plat.plat|->\n");
    const Outcome bare = mavo_in(dir, {"replay"});
    EXPECT_EQ(bare.status, 2);
    EXPECT_THAT(bare.err, HasSubstr("To re-execute the plan against the plat's cassette, use `mavo run`.\n"));
}

TEST(Templates, StampAPlatThatRunReproduces) {
    Site site;
    site.page("/", R"(<!doctype html><title>Login</title><label>User <input name=user></label>
<label>Also <input name=user2></label><a href="/in">Go</a><a href="/out">Go</a>)");
    site.page("/in", "<!doctype html><title>In</title>");
    TempDir dir;
    // Ends after the comma that follows the open step, so that the remaining steps and the closing
    // brackets can be appended to it.
    const std::string head = R"({"schema": "mavo.template/v0", "id": "login", "version": "1", "domains": ["127.0.0.1"],
        "inputs": {"user": {"type": "string", "secret": true}}, "steps": [{"verb": "open", "url": ")" +
                             site.url("/") + R"("}, )";
    dir.write("login.json", head + R"({"verb": "fill", "target": {"role": "textbox", "name": "user"},
        "value": {"input": "user"}}, {"verb": "click", "target": {"tag": "a", "attrs": {"href": "/in"}}}]})");

    // The parameter is split at its first `=`: the name is `user` and the value is `x=y`.
    const Outcome stamped = mavo_in(dir, {"stamp", "--template", "login.json", "--param", "user=x=y"});
    ASSERT_EQ(stamped.status, 0) << stamped;
    EXPECT_THAT(stamped.err, HasSubstr("template_hash: "));
    const Json plat = stamped.json();
    EXPECT_EQ(plat.at("title"), "In");
    // The plat stores the resolved plan: targets have become refs and the input its value. The
    // second text box, `user2`, must not match the name `user`.
    EXPECT_EQ(plat.at("plan")[1], json(R"({"verb": "fill", "ref": "@e0", "value": "x=y"})"));
    // Both links read "Go", so only the `href` tells them apart. The two inputs take `@e0` and
    // `@e1`, which makes `/in` `@e2`.
    EXPECT_EQ(plat.at("plan")[2], json(R"({"verb": "click", "ref": "@e2"})"));
    // Stamping from a template gives an unsigned plat without being asked to; `--no-sign` is even
    // refused there as an unknown flag.
    EXPECT_FALSE(plat.contains("sig"));
    dir.write("plat.json", stamped.out);
    site.stop();
    const Outcome run = mavo_in(dir, {"run", "plat.json"});
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out, stamped.out);

    const Outcome info = mavo_in(dir, {"info", "--format", "json", "login.json"});
    EXPECT_EQ(info.json().at("secret_warnings"), json(R"(["user"])")) << info;
    EXPECT_EQ(mavo_in(dir, {"verify", "login.json"}).status, 0);
}

TEST(Templates, FailWithTheirKind) {
    Site site;
    site.page("/", R"(<!doctype html><title>Login</title><input name=user><a href="/a">Go</a><a href="/b">Go</a>)");
    site.route("/away", [&](const SiteRequest&) {
        return SiteResponse{.status = 302,
                            .headers = {{"Location", "http://localhost:" + std::to_string(site.port()) + "/"}}};
    });
    TempDir dir;
    // `step` is either empty or starts with a comma, because it is placed directly behind the open
    // step inside the array.
    const auto write = [&](std::string_view name, const std::string& url, const std::string& step) {
        dir.write(name, R"({"schema": "mavo.template/v0", "id": "t", "version": "1", "domains": ["127.0.0.1"],
            "inputs": {"n": {"type": "number", "default": 1}},
            "steps": [{"verb": "open", "url": ")" +
                            url + "\"}" + step + "]}");
    };
    write("ambiguous.json", site.url("/"), R"(, {"verb": "click", "target": {"role": "link", "name": "Go"}})");
    write("missing.json", site.url("/"), R"(, {"verb": "click", "target": {"role": "button"}})");
    write("redirect.json", site.url("/away"), "");
    write("outside.json", "http://localhost:" + std::to_string(site.port()) + "/", "");
    write("dead.json", "http://127.0.0.1:1/", "");
    dir.write("broken.json", "{");
    // Status 1 stands for a template that failed while running, 2 for one that could not be
    // started. `missing.json` fails with status 1 by itself, so the status 2 rows that use it show
    // that parameters are checked before any step runs.
    const std::tuple<Words, int, std::string> cases[] = {
        {{"stamp", "--template", "ambiguous.json"}, 1, "ambiguous_locator"},
        {{"stamp", "--template", "missing.json"}, 1, "selector_not_matched"},
        {{"stamp", "--template", "redirect.json"}, 1, "domain_not_allowed"},
        {{"stamp", "--template", "outside.json"}, 1, "domain_not_allowed"},
        {{"stamp", "--template", "dead.json"}, 1, "step_failed"},
        {{"stamp", "--template", "broken.json"}, 2, "invalid_template"},
        {{"stamp", "--template", "nowhere.json"}, 2, "invalid_template"},
        {{"stamp", "--template", "missing.json", "--param", "n=secretvalue"}, 2, "invalid_param"},
        {{"stamp", "--template", "missing.json", "--param", "other=1"}, 2, "invalid_param"},
        {{"stamp", "--template", "missing.json", "--seed", "x"}, 2, "invalid_param"},
    };
    for (const auto& [args, status, kind] : cases) {
        const Outcome outcome = mavo_in(dir, args);
        EXPECT_EQ(outcome.status, status) << outcome;
        EXPECT_EQ(outcome.json().at("error").at("kind"), kind) << outcome;
        // The value given for the number input `n` is rejected, and the error must not repeat it,
        // since parameters can be secret.
        EXPECT_THAT(outcome.out, testing::Not(HasSubstr("secretvalue")));
    }
    // Checked after all cases, over all requests the site received. An error reported only after
    // contacting the host would pass the checks above but fail here.
    for (const SiteRequest& request : site.requests())
        EXPECT_FALSE(request.header("Host").starts_with("localhost")) << "a refused request was sent";
}

TEST(Plans, AStepThatRunsOutOfTimeFailsWhenStampedAndWhenReplayed) {
    using namespace std::chrono_literals;
    Site site;
    // The listener never returns, so the step can end only if the running script is interrupted.
    const std::string stuck = site.page("/", R"(<title>Stuck</title><button>Go</button>
<script>document.querySelector("button").addEventListener("click", () => { for (;;) {} });</script>)");
    site.route("/slow", [](const SiteRequest&) {
        // Longer than the 1500 ms allowed below, so waiting for this answer to arrive would fail
        // the test.
        std::this_thread::sleep_for(2s);
        return SiteResponse{.body = "<title>Late</title>"};
    });
    const std::vector<artifact::Action> click = {{.verb = artifact::Verb::Open, .url = stuck},
                                                 {.verb = artifact::Verb::Click, .ref = "@e0"}};
    const std::vector<artifact::Action> slow = {{.verb = artifact::Verb::Open, .url = site.url("/slow")}};
    const net::FetchEngine recording(
        {.mode = net::CassetteMode::Recording, .cassette = std::make_shared<net::Cassette>()});

    // Takes the entry address from the first action, so the list must not be empty. The bound of
    // 1500 ms covers the complete plan, while 200 ms is the limit named in the step's error.
    const auto run_out = [&](const net::FetchEngine& fetcher, const std::vector<artifact::Action>& actions) {
        const auto began = std::chrono::steady_clock::now();
        const agent::PlanRunOutcome run =
            agent::execute_plan_actions(0, Url::parse(actions[0].url).value(), fetcher, actions, 200ms);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 1500ms);
        EXPECT_FALSE(run.completed);
        // Both plans fail at their last action, and the failed step is recorded too: two entries
        // for `click`, one for `slow`.
        EXPECT_EQ(run.steps.size(), actions.size());
        EXPECT_EQ(run.steps.back().at("error"), "timeout: the step did not end within 200ms") << run.steps;
    };
    // Must come before the replay at the end, because this run puts the page into the cassette
    // that the replay reads.
    run_out(recording, click);
    run_out(recording, slow);
    // The recording holds the page, whose click runs out again where nothing is fetched.
    run_out(net::FetchEngine({.mode = net::CassetteMode::Replay, .cassette = recording.cassette()}), click);
}

} // namespace
} // namespace mavo::test
