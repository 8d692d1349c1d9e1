/*
 * Runs the eval-js verb, which evaluates code without a page, and checks its JSON result, its
 * errors, its limits and its arguments. Code that fails exits with 1 and an error object whose
 * kind tells a thrown value, an exception, an engine failure and a timeout apart. Bad arguments
 * exit with 2 before anything is evaluated. With a seed, the output has to be the same byte for
 * byte, so those tests compare whole outputs.
 */
#include "support/json.h"
#include "support/process.h"

#include <gmock/gmock.h>

namespace mavo::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Shared by the unknown flag and the missing code. It has no newline at its end, because the JSON
// message has none; the checks of standard error add it.
constexpr std::string_view EVAL_JS_USAGE = "usage: mavo eval-js [--seed N] [--js-timeout DUR] <js> | mavo eval-js "
                                           "[--seed N] [--js-timeout DUR] - < script.js";

// Puts the flags between the verb and the code: a timeout of 0 gives eval-js --js-timeout 0 and
// then the code. The exit status and standard error are dropped, so tests that need them call
// run_mavo directly.
Json evaluate(const std::string& code, Words flags = {}) {
    flags.insert(flags.begin(), "eval-js");
    flags.push_back(code);
    return run_mavo(flags).json();
}

TEST(EvalJs, PrintsTheSettledValueWithItsConsole) {
    const Outcome outcome = run_mavo({"eval-js", "console.warn('a', 1, {b: 2}); Promise.resolve([1 + 1])", "ignored"});
    EXPECT_EQ(outcome.status, 0);
    // Compared as text rather than as JSON, which pins the indentation and the order of the keys
    // as well. The promise is settled first, and the surplus word is ignored.
    EXPECT_EQ(outcome.out, R"({
  "console": [
    {
      "args": [
        "a",
        1,
        {
          "b": 2
        }
      ],
      "level": "warn"
    }
  ],
  "ok": true,
  "value": [
    2
  ]
}
)");
}

TEST(EvalJs, GivesEachKindOfFailureItsOwnError) {
    const std::pair<const char*, const char*> cases[] = {
        {"throw 'x'", R"({"kind": "thrown_value", "value": "x"})"},
        {"Promise.reject({a: 1})", R"({"kind": "thrown_value", "value": {"a": 1}})"},
        {"10n", R"({"kind": "engine", "message": "call JSON.stringify: BigInt are forbidden in JSON.stringify"})"},
        {"var a = {}; a.a = a; Promise.resolve(a)",
         R"({"kind": "engine", "message": "call JSON.stringify: circular reference"})"},
        {"['x'.repeat(17 << 20), 1]",
         R"({"kind": "engine", "message": "call JSON.stringify: JSON.stringify output exceeded 16777216-byte budget"})"},
        {"['x'.repeat((10 << 20) - 1)]",
         R"j({"kind": "engine", "message": "result too large to serialize (10485763 bytes; cap is 10485760 bytes)"})j"},
    };
    // The last two cases meet different limits. 17 << 20 is 17825792 characters, past the 16777216
    // bytes that JSON.stringify may write. (10 << 20) - 1 is 10485759 characters, which two quotes
    // and two brackets bring to 10485763 bytes, 3 over the cap on a result.
    for (const auto& [code, error] : cases) {
        const Outcome outcome = run_mavo({"eval-js", code});
        EXPECT_EQ(outcome.status, 1) << code;
        // Comparing the whole object also shows that a failure carries no console.
        EXPECT_EQ(outcome.json(), Json({{"ok", false}, {"error", json(error)}})) << code;
    }

    const Json exception = evaluate("throw new TypeError('bad')")["error"];
    EXPECT_EQ(exception["kind"], "exception");
    EXPECT_EQ(exception["message"], "bad");
    EXPECT_THAT(exception["stack"].get<std::string>(), HasSubstr("eval_script:1"));
}

TEST(EvalJs, EndsRunawayScriptsWithTheirErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"function f() { return f() + 1 } f()", "Maximum call stack size exceeded"},
        {"const all = []; for (;;) all.push(new Array(1e6).fill(1))", "out of memory"},
        // Small allocations fill the heap to its very limit, where the error itself must still be made.
        {"'a'.repeat(2 ** 25).split('')", "out of memory"},
        {"const all = []; for (;;) all.push({})", "out of memory"},
    };
    for (const auto& [code, message] : cases) {
        // The timeout is long so that the stack or the heap runs out first; otherwise the error
        // would be of the timeout kind.
        const Outcome outcome = run_mavo({"eval-js", "--js-timeout", "20s", code});
        EXPECT_EQ(outcome.status, 1) << code;
        EXPECT_EQ(outcome.json()["error"]["kind"], "exception") << code;
        EXPECT_EQ(outcome.json()["error"]["message"], message) << code;
    }
}

TEST(EvalJs, StopsAScriptAtItsTimeoutWhateverItCatches) {
    for (const char* code : {
             "for (;;) {}",
             "for (;;) { try { for (;;) {} } catch {} }",
             "for (;;) new Promise(() => { for (;;) {} })",
             "setTimeout(function again() { setTimeout(again) }); for (;;) {}",
             "for (;;) JSON.parse(JSON.stringify(new Array(1000).fill({a: [1, 2, 3]})))",
         }) {
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = run_mavo({"eval-js", "--js-timeout", "100ms", code});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << code;
        EXPECT_EQ(outcome.status, 1) << code;
        Json error = outcome.json()["error"];
        // The elapsed time differs from run to run. It is checked against the timeout and then
        // removed, so that the rest can be compared exactly.
        EXPECT_GE(error["elapsed_ms"].get<uint64_t>(), 100U) << code;
        error.erase("elapsed_ms");
        EXPECT_EQ(error, json(R"({"code": "timeout", "kind": "timeout", "message": "JS execution timed out after 100ms",
                                  "timeout_ms": 100})"))
            << code;
    }
}

TEST(EvalJs, AZeroTimeoutStartsNoWatchdogAndAFinishedScriptIsNotLate) {
    // Zero means no timeout, not one that has already passed.
    EXPECT_EQ(evaluate("'done'", {"--js-timeout", "0"}), json(R"({"console": [], "ok": true, "value": "done"})"));
    // The timeout runs from the start, and making the engine takes longer: the script meets its deadline at its first
    // polling point, unless it finished before, which is then no timeout.
    const Json late = evaluate("'done'", {"--js-timeout", "1ms"});
    if (late.value("ok", false))
        EXPECT_EQ(late["value"], "done");
    else
        EXPECT_EQ(late["error"]["kind"], "timeout") << late;
}

TEST(EvalJs, GivesTheSameBytesForTheSameSeedInAnyTimeZone) {
    const std::string code = "[Math.random(), crypto.randomUUID(), Date.now(), new Date().toString(), "
                             "new Date(2024, 0, 1).getTime(), performance.now()]";
    // The sign is accepted, and +7 is the same seed as 7 in the runs below.
    const Outcome first = run_mavo({"eval-js", "--seed", "+7", code});
    EXPECT_EQ(first.status, 0);
    for (const char* zone : {"America/New_York", "Asia/Kolkata", "UTC"})
        EXPECT_EQ(run_mavo({"eval-js", "--seed", "7", code}, {.env = {{"TZ", zone}}}).out, first.out) << zone;
    EXPECT_NE(run_mavo({"eval-js", "--seed", "8", code}).out, first.out);
    // With a seed, the clock starts at the epoch and the time zone is UTC, whatever TZ says.
    EXPECT_THAT(first.out, HasSubstr("Thu Jan 01 1970 00:00:00 GMT+0000"));
    // Midnight of 1 January 2024 in UTC, as months count from 0. Local time in New York would give
    // a value 5 hours, or 18000000 ms, greater.
    EXPECT_THAT(first.out, HasSubstr("1704067200000"));
}

TEST(EvalJs, ReadsTheCodeFromStandardInputByLength) {
    // The length is given because a string made from the literal alone would end at the NUL. The
    // 16 bytes hold a JavaScript string of 3 characters, so the value is 3 + 1.
    const Outcome outcome = run_mavo({"eval-js", "-"}, {.input = std::string("'a\0b'.length + 1", 16)});
    EXPECT_EQ(outcome.json()["value"], 4);
    // Input that is not UTF-8 fails with 1, whereas such an argument is a usage error with 2.
    EXPECT_EQ(run_mavo({"eval-js", "-"}, {.input = "\xFF"}).status, 1);
}

TEST(EvalJs, RefusesBadArguments) {
    const std::pair<Words, std::string> cases[] = {
        {{"--seed"}, "--seed needs a value\n"},
        {{"--seed", "-1", "1"}, "--seed: invalid u64 `-1`: invalid digit found in string\n"},
        {{"--seed", "", "1"}, "--seed: invalid u64 ``: cannot parse integer from empty string\n"},
        {{"--seed", "18446744073709551616", "1"},
         "--seed: invalid u64 `18446744073709551616`: number too large to fit in target type\n"},
        {{"--js-timeout"}, "--js-timeout needs a value\n"},
        {{"--js-fetch", "1"}, "unknown flag `--js-fetch`\n" + std::string(EVAL_JS_USAGE) + "\n"},
    };
    // The largest seed is 2 ** 64 - 1, so 18446744073709551616 is the first number that no longer
    // fits.
    for (const auto& [args, err] : cases) {
        Words words = args;
        words.insert(words.begin(), "eval-js");
        const Outcome outcome = run_mavo(words);
        EXPECT_EQ(outcome.status, 2) << err;
        EXPECT_EQ(outcome.err, err);
        // These errors print no JSON, unlike the missing code below.
        EXPECT_EQ(outcome.out, "") << err;
    }
    EXPECT_THAT(run_mavo({"eval-js", "--js-timeout", "soon", "1"}).err, StartsWith("--js-timeout: "));

    // The 1 is taken as the value of the flag, which leaves no code.
    const Outcome missing = run_mavo({"eval-js", "--seed", "1"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, std::string(EVAL_JS_USAGE) + "\n");
    EXPECT_EQ(missing.json(), Json({{"ok", false}, {"error", {{"code", "missing_arg"}, {"message", EVAL_JS_USAGE}}}}));
}

} // namespace
} // namespace mavo::test
