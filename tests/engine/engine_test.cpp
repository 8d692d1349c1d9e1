/*
 * Runs scripts in JavaScript engines and compares what comes back, as JSON values or error texts,
 * with fixed expectations. Two helpers turn an evaluation into its value or its failure message
 * and flag the opposite outcome, so many tests are tables of source and expected result. Globals,
 * pending timers, the virtual clock and the console belong to an engine and carry over from one
 * evaluation to the next, which is why tests that damage built-ins make a new engine for each
 * case. An evaluation runs its jobs and the timers that are due but leaves the clock where it is;
 * firing timers explicitly is what moves it.
 */
#include "base/thread.h"
#include "engine/engine_state.h"
#include "engine/js_engine.h"
#include "engine/session.h"
#include "support/json.h"
#include "support/paths.h"

#include <gmock/gmock.h>

#include <atomic>

namespace mavo::engine {
namespace {

using test::json;
using testing::HasSubstr;
using testing::StartsWith;

// The fixed default seed keeps tests that do not care about randomness repeatable; the determinism
// tests pass their own.
JsEngine make_engine(uint64_t seed = 0) {
    return JsEngine::create({.seed = seed}).value();
}

// A failed evaluation is recorded without ending the test, and the caller gets the string
// "failed", so its own comparison normally fails as well. The text after the check is built only
// on failure, which is why reading the error there is fine when the outcome holds a value.
Json value_of(JsEngine& engine, std::string_view source) {
    auto outcome = engine.eval(source);
    // Prints at most the last 200 characters of the source: for 5000 characters it starts at 4800.
    // The sources made by listing_after are long and carry the change under test near their end,
    // so the tail is the useful part. The minimum keeps the start from wrapping below zero for
    // short sources.
    EXPECT_TRUE(outcome) << source.substr(source.size() - std::min<size_t>(source.size(), 200)) << ": "
                         << outcome.error().message;
    return outcome ? outcome->value : Json("failed");
}

// The mirror of value_of: success is the recorded failure, and "succeeded" stands in for a
// message, so a comparison with the expected text fails too.
std::string failure_of(JsEngine& engine, std::string_view source) {
    auto outcome = engine.eval(source);
    EXPECT_FALSE(outcome) << source;
    return outcome ? "succeeded" : outcome.error().message;
}

TEST(Evaluation, SettlesPromisesDeeplyWithoutMovingTheClock) {
    JsEngine engine = make_engine();
    // Null stands both for undefined and for a promise that has not settled when the evaluation
    // ends. A timer at delay 0 runs within the evaluation, so its promise gives 7, while one at 10
    // stays pending because the clock does not move. A zero-delay timer that is set only after
    // another has fired waits too, hence null for the two awaits in a row.
    const std::pair<const char*, const char*> cases[] = {
        {"1 + 1", "2"},
        {"let x = 5", "null"},
        {"", "null"},
        {"(async () => [Promise.resolve(1), {a: Promise.resolve(2)}])()", "[1, {\"a\": 2}]"},
        {"new Promise(() => {})", "null"},
        {"new Promise(r => setTimeout(() => r(7), 10))", "null"},
        {"new Promise(r => setTimeout(() => r(7), 0))", "7"},
        {"(async () => { await new Promise(r => setTimeout(r)); await new Promise(r => setTimeout(r)); return 1 })()",
         "null"},
        {"new Map([[1, 2]])", "{}"},
        {"new Date(0)", "\"1970-01-01T00:00:00.000Z\""},
        {"[1, undefined, () => 1, NaN]", "[1, null, null, null]"},
        {"({message: 'm', stack: 's'})", R"({"message": "m", "name": "Error", "stack": "s"})"},
        {"[Date.now(), performance.now(), new Date().getTimezoneOffset()]", "[0, 0, 0]"},
        {"[1, Promise.resolve(2), {a: Promise.resolve(3), b: 4}, [Promise.resolve(5)], 6]",
         R"([1, 2, {"a": 3, "b": 4}, [5], 6])"},
        {R"(JSON.parse('{"__proto__": {"a": 1}, "b": 2}'))", R"({"__proto__": {"a": 1}, "b": 2})"},
    };
    // The cases share one engine, so what one leaves behind, such as the timer at 10, is still
    // there for the next. The clock check at the end therefore covers them all.
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(value_of(engine, source), json(expected)) << source;
    // Members that hold no promise cost no job, however many there are.
    EXPECT_EQ(value_of(engine, "Array.from({length: 50000}, (_, i) => ({i, name: 'f' + i}))").size(), 50000U);
    // The array holds the same object 50000 times, which is repetition and not a cycle, and the
    // one promise comes last, so settling has to reach the end of the array.
    EXPECT_EQ(value_of(engine, "[...new Array(50000).fill({a: 1}), Promise.resolve(2)]").back(), 2);
    EXPECT_EQ(engine.virtual_now_ms(), 0U);
}

TEST(Evaluation, SettlesPromisesUnseenByThePage) {
    // Each value is a promise, or holds some, and `seen` is what the page's code saw of it: as much as where nothing
    // waits for the value. Waiting as a script would makes one more promise of a subclass, looks up the `constructor`
    // once more and calls a replaced `then`.
    const std::pair<const char*, const char*> cases[] = {
        {"var seen = 0; class P extends Promise { constructor(e) { seen++; super(e) } }; "
         "new P((_, reject) => reject()).finally(() => {}).then(() => {}, () => {})",
         "6"},
        {"var seen = []; Object.defineProperty(Promise.prototype, 'constructor', {get() { seen.push('constructor'); "
         "return Promise }}); (async () => { for await (const x of [Promise.resolve(1)]) seen.push(x) })()",
         R"(["constructor", "constructor", 1, "constructor"])"},
        {"var seen = []; const then = Promise.prototype.then; Promise.prototype.then = function (...a) { "
         "seen.push('then'); return then.apply(this, a) }; ({a: Promise.resolve(1), b: [Promise.resolve(2)]})",
         "[]"},
        {"var seen = []; Promise.resolve().then(() => seen.push(1)).then(() => seen.push(2)); var p = "
         "Promise.resolve(); Object.defineProperty(p, 'then', {get() { seen.push('then') }}); p",
         "[1, 2]"},
    };
    // The 6 of the first case is: the rejected P, the one from finally, the one from the last
    // then, and three inside finally, which resolves the callback's result to a P, calls then on
    // that, and has then called once more when the outer promise adopts the result. An engine that
    // waited through then would make it 7.
    for (const auto& [source, expected] : cases) {
        // A new engine for each case, since the cases redefine parts of Promise.prototype that
        // would distort the next one.
        JsEngine engine = make_engine();
        // The value itself does not matter here. Evaluating it makes the engine settle it, and the
        // second evaluation then reads what the page recorded meanwhile.
        value_of(engine, source);
        EXPECT_EQ(value_of(engine, "seen"), json(expected)) << source;
    }
    // Nor do the page's accessors on Object.prototype take the members of the copies, before a wait or after it.
    JsEngine engine = make_engine();
    // Copies filled by plain assignment would hand 1 and 2 to the inherited setter: `seen` would
    // hold them and the copies would lack `a`. Members have to be defined as own properties
    // instead. The computed '__proto__' key makes an ordinary own member, which must come through
    // as data and not change a prototype.
    EXPECT_EQ(value_of(engine, "var seen = []; Object.defineProperty(Object.prototype, 'a', {set(v) { seen.push(v) }, "
                               "configurable: true}); [{a: 1}, {a: Promise.resolve(2), b: 3}, {['__proto__']: 4}]"),
              json(R"([{"a": 1}, {"a": 2, "b": 3}, {"__proto__": 4}])"));
    EXPECT_EQ(value_of(engine, "seen"), json("[]"));
}

// The getters are installed with descriptors whose prototype is null. Once `enumerable` has a
// throwing getter on Object.prototype, the next defineProperty with an ordinary descriptor would
// inherit it and throw before the remaining names were covered.
TEST(Session, ActsTheSameWhateverAccessorsThePagePutOnObjectPrototype) {
    // The page finds what the event classes read of their options, and makes each a throwing getter of
    // Object.prototype, as it makes those of a descriptor. The options that the actions give are none of the page's.
    constexpr std::string_view PAGE = R"(<form><input name="q"><button>go</button></form><script>
        var calls = [];
        const read = new Set(['configurable', 'enumerable', 'get', 'set', 'value', 'writable']);
        const options = new Proxy({}, {get(target, key) { if (typeof key === 'string') read.add(key) }});
        for (const Class of [Event, UIEvent, FocusEvent, MouseEvent, PointerEvent, KeyboardEvent, InputEvent])
            new Class('x', options);
        for (const name of read)
            Object.defineProperty(Object.prototype, name, {__proto__: null,
                get() { calls.push(name); throw new Error(name) }, configurable: true});
    </script>)";
    JsEngine engine = make_engine();
    ASSERT_TRUE(engine.load_document(PAGE, *Url::parse("http://127.0.0.1/"), FetchPolicy::Skip));
    // Six names are in the set from the start, so more than 20 proves that the proxy really saw
    // the event constructors read their options. Without this check the test could pass with
    // hardly any getters in place.
    EXPECT_EQ(value_of(engine, "[...read].length > 20"), true);

    const auto clicked = session_click(engine, {"button"});
    ASSERT_TRUE(clicked) << clicked.error().message;
    EXPECT_EQ(clicked->value.at("matched"), true);
    const auto typed = session_type(engine, {"input"}, "ab");
    ASSERT_TRUE(typed) << typed.error().message;
    EXPECT_EQ(value_of(engine, "document.querySelector('input').value"), "ab");
    const auto submitted = session_submit_form(engine, {"form"});
    ASSERT_TRUE(submitted) << submitted.error().message;
    // The engine was made without a fetch client, so submitting ends here with a reason inside a
    // successful outcome, not with an error.
    EXPECT_EQ(submitted->value.at("reason"), "no_fetch_client");
    // Success of the actions is not enough, because a throw from a getter could have been caught
    // on the way. The getters note their name before they throw, so an empty list shows that none
    // of them ran.
    EXPECT_EQ(value_of(engine, "calls"), json("[]"));
}

TEST(Evaluation, FailsWithWhatWasThrownOrWhatCouldNotBeConverted) {
    // Failures come in three forms: an Error thrown by the script, some other thrown value shown
    // as JSON, and an engine error when the result cannot be converted or does not settle. In the
    // microtask case each job returns a promise that queues the next, so only the bound on jobs
    // ends it.
    const std::pair<const char*, const char*> cases[] = {
        {"throw new TypeError('bad')", "javascript exception: bad"},
        {"throw 42", "script threw non-error value: 42"},
        {"throw {a: 1}", "script threw non-error value: {\"a\":1}"},
        {"10n", "engine error: call JSON.stringify: BigInt are forbidden in JSON.stringify"},
        {"Promise.resolve(10n)", "engine error: call JSON.stringify: BigInt are forbidden in JSON.stringify"},
        {"(async () => { const a = []; a.push(a); return a })()", "engine error: call JSON.stringify: circular "
                                                                  "reference"},
        {"(function f() { return Promise.resolve().then(f) })()",
         "engine error: microtask queue did not settle after 10000 jobs; the script may have an infinite loop or "
         "produce a very large value"},
        {"JSON.stringify = () => 5; [1]", "engine error: JSON.stringify did not return a string"},
    };
    // One engine for each case, because the last one replaces JSON.stringify, which the conversion
    // of results depends on.
    for (const auto& [source, message] : cases) {
        JsEngine engine = make_engine();
        EXPECT_EQ(failure_of(engine, source), message) << source;
    }
    JsEngine engine = make_engine();
    // An Error that arrives through a rejected promise is reported as a value, with its members as
    // JSON, unlike one thrown directly. Only the start is compared, since the stack text follows.
    EXPECT_THAT(failure_of(engine, "Promise.reject(new Error('x'))"),
                StartsWith(R"(script threw non-error value: {"message":"x","name":"Error","stack":)"));
}

TEST(Evaluation, KeepsTheConsoleOfTheCallOnly) {
    JsEngine engine = make_engine();
    // Leaves an entry behind on purpose: the next evaluation must start with an empty console, so
    // the counts below are 6 and not 7.
    ASSERT_TRUE(engine.eval("console.log('before')"));
    const EvalOutcome outcome =
        engine
            .eval("console.log(); console.warn('a', 1, {b: 2}); console.log(undefined, () => 1, Symbol()); "
                  "setTimeout(() => { throw new Error('late') }); setTimeout(() => { throw 42 }); "
                  "Promise.resolve().then(() => console.debug('job'))")
            .value();
    // The entries stand in the order in which things ran, not that of the source: the three direct
    // calls, then the promise job, then the two timers, although the timers were set before the
    // job was queued.
    const Json console = web::console_entries_to_json(outcome.console);
    // Stops the test when the count is off, because the lines below index up to entry 5.
    ASSERT_EQ(console.size(), 6U) << console;
    EXPECT_EQ(console[0], json(R"({"args": [], "level": "log"})"));
    EXPECT_EQ(console[1], json(R"({"args": ["a", 1, {"b": 2}], "level": "warn"})"));
    EXPECT_EQ(console[2], json(R"({"args": [null, null, null], "level": "log"})"));
    EXPECT_EQ(console[3], json(R"({"args": ["job"], "level": "debug"})"));
    // An Error thrown in a timer gives its message and then its stack, so only the start can be
    // compared. The thrown 42 has neither and gets a fixed text. Neither makes the evaluation
    // fail; both end up as console entries.
    EXPECT_THAT(console[4]["args"][0].get<std::string>(), StartsWith("timer callback threw: late\n    at "));
    EXPECT_EQ(console[5]["args"][0], "timer callback threw: timer callback threw a non-Error value");
    // The outcome has its own entries, and the engine still holds the same six until they are
    // asked for. Asking takes them out, so the second call finds none.
    EXPECT_EQ(engine.console_messages().size(), 6U);
    EXPECT_TRUE(engine.console_messages().empty());
}

TEST(Evaluation, KeepsTheConsoleWithinItsCapUntilItIsEmptied) {
    JsEngine engine = make_engine();
    const std::string flood =
        "const s = 'x'.repeat(1 << 20); for (let i = 0; i < 100000; i++) console.error(s); 'done'";
    // The loop logs far more than the cap allows and still has to reach 'done': entries past the
    // cap are dropped without an error. As an entry takes slightly more than a mebibyte, a cap of
    // 8 MiB, say, would hold 7 of them, hence the minus one in the expected count.
    const EvalOutcome outcome = engine.eval(flood).value();
    EXPECT_EQ(outcome.value, "done");
    // Each entry of a mebibyte takes a little more than that.
    EXPECT_EQ(outcome.console.size(), web::CONSOLE_CAP / (1 << 20) - 1);
    // The flag is how a caller learns that entries were dropped, since the kept ones do not show
    // it.
    EXPECT_TRUE(engine.console_cut());

    // Handing the entries over leaves the cap where it was; the next evaluation counts afresh.
    EXPECT_EQ(engine.console_messages().size(), outcome.console.size());
    // This evaluation goes on with the count of the one before, which is still at the cap, so
    // 'more' is dropped even though the entries themselves have been handed over. The plain
    // evaluation after it resets both the count and the flag.
    ASSERT_TRUE(engine.eval_keeping_console("console.log('more')"));
    EXPECT_TRUE(engine.console_messages().empty());
    EXPECT_EQ(engine.eval("console.log('again')").value().console.size(), 1U);
    EXPECT_FALSE(engine.console_cut());
}

TEST(Timers, RunInDueOrderAndMoveTheClockToEach) {
    JsEngine engine = make_engine();
    // Delays are normalised when the timer is set: 10.9 becomes 10, a negative delay and NaN
    // become 0, and 1e12 is held to 2147483647. The checks below see this through the clock value
    // that each callback notes.
    ASSERT_TRUE(engine.eval("var seen = []; const note = what => () => seen.push([what, Date.now()]);"
                            "setTimeout(note('thirty'), 30); setTimeout(note('ten'), 10.9); setTimeout(note('now'));"
                            "setTimeout(note('negative'), -5); setTimeout(note('nan'), NaN);"
                            "var tick = setInterval(note('tick'), 40); setTimeout(note('far'), 1e12);"));
    // The three timers with an effective delay of 0 ran within the evaluation itself, in the order
    // they were set, with the clock still at 0.
    EXPECT_EQ(value_of(engine, "seen"), json(R"([["now", 0], ["negative", 0], ["nan", 0]])"));
    ASSERT_TRUE(engine.fire_due_timers(100));
    EXPECT_EQ(engine.virtual_now_ms(), 100U);
    // Each callback sees the clock at its own due time and not at the end of the step, and an
    // interval counts on from its last due time: 40, then 80. The next tick would be at 120, past
    // the step.
    EXPECT_EQ(value_of(engine, "seen.slice(3)"), json(R"([["ten", 10], ["thirty", 30], ["tick", 40], ["tick", 80]])"));
    // The interval and the far timer are what is left.
    EXPECT_EQ(engine.pending_timer_count(), 2U);
    // The interval has to go before the long step: at 40 apiece it would otherwise fire over 50
    // million times on the way to 2147483647.
    ASSERT_TRUE(engine.eval("clearTimeout(tick)"));
    ASSERT_TRUE(engine.fire_due_timers(2147483647));
    EXPECT_EQ(value_of(engine, "seen.at(-1)"), json(R"(["far", 2147483647])"));
    EXPECT_EQ(engine.pending_timer_count(), 0U);
}

TEST(Timers, CheckTheirArguments) {
    JsEngine engine = make_engine();
    const std::pair<const char*, const char*> cases[] = {
        {"setTimeout()", "Error calling function with 0 argument(s) while 1 where expected"},
        {"setTimeout('code', 10)", "Error converting from js 'string' into type 'function'"},
        {"setTimeout(() => 1, undefined)", "Error converting from js 'undefined' into type 'f64'"},
        {"setTimeout(() => 1, '10')", "Error converting from js 'string' into type 'f64'"},
    };
    for (const auto& [source, message] : cases)
        EXPECT_EQ(failure_of(engine, source), std::string("javascript exception: ") + message) << source;
    // The timer gets id 1 and the interval id 2, so the rejected calls above used up no ids.
    // Clearing takes a fraction, a negative number, a string or a number beyond 32 bits without
    // throwing, and its undefined shows as null in the array.
    EXPECT_EQ(value_of(engine, "[setTimeout(() => 1), setInterval(() => 1), setTimeout.length, clearTimeout.length, "
                               "clearTimeout(1.7), clearTimeout(-1), clearTimeout('2'), clearTimeout(4294967296)]"),
              json("[1, 2, 1, 0, null, null, null, null]"));
    // What remains is the interval, which re-arms itself, so clearing the string '2' did not
    // cancel it. The timer with id 1 is gone by the end of the evaluation.
    EXPECT_EQ(engine.pending_timer_count(), 1U);
}

// A timer that adds itself again at delay 0 would never let the clock move on.
TEST(Timers, BoundTheZeroDelayTimersThatOneCallAdds) {
    JsEngine engine = make_engine();
    // The spinning timer takes id 1 and the one at 50 takes id 2. Clearing id 3 before it has been
    // handed out must leave no mark on it, because the interval set next receives that id, as the
    // last check confirms, and still has to tick.
    ASSERT_TRUE(engine.eval("var spins = 0, later = 0; setTimeout(function spin() { spins++; setTimeout(spin) });"
                            "setTimeout(() => later = Date.now(), 50); clearTimeout(3);"
                            "var ticks = 0; var tick = setInterval(() => ticks++, 10)"));
    const Json spins_after_eval = value_of(engine, "spins");
    // Both have to happen in this one call: the spinning timer runs some more, and the clock still
    // gets past it to the timers at 10, 20 and so on. That gives ten ticks up to and including
    // 100, and `later` at 50.
    ASSERT_TRUE(engine.fire_due_timers(100));
    EXPECT_EQ(engine.virtual_now_ms(), 100U);
    EXPECT_EQ(value_of(engine, "[later, ticks]"), json("[50, 10]"));
    const int64_t spins = value_of(engine, "spins").get<int64_t>();
    EXPECT_GT(spins, spins_after_eval.get<int64_t>());
    // A step of 0 still runs what is due now, so the bound only postpones the spinning timer and
    // does not drop it.
    ASSERT_TRUE(engine.fire_due_timers(0));
    EXPECT_GT(value_of(engine, "spins").get<int64_t>(), spins);
    EXPECT_EQ(value_of(engine, "tick"), 3);
}

TEST(Determinism, TheSeedDecidesTheRandomBits) {
    // Makes a new engine for each draw, so equal results come from the seed alone and not from how
    // much an engine has already drawn. The one array covers all three sources of random bits.
    const auto draws = [](uint64_t seed) {
        JsEngine engine = make_engine(seed);
        return value_of(engine, "[Array.from({length: 40}, Math.random), crypto.randomUUID(), "
                                "Array.from(crypto.getRandomValues(new Uint32Array(4)))]");
    };
    const Json first = draws(0);
    EXPECT_EQ(draws(0), first);
    EXPECT_NE(draws(1), first);
    const std::string uuid = first[1];
    // In the 8-4-4-4-12 layout, index 14 opens the third group and holds the version, and index 19
    // opens the fourth and holds the variant, which for this kind of UUID is one of 8, 9, a or b.
    EXPECT_EQ(uuid[14], '4');
    EXPECT_THAT("89ab", HasSubstr(std::string(1, uuid[19])));
    for (const Json& word : first[2])
        EXPECT_LT(word.get<int64_t>(), 256);
}

TEST(Determinism, EnginesShareNothingAcrossThreads) {
    // Both timers are due at once and run in the order they were set, so the increment is already
    // in the sum when the second one reads it. The result thus depends on the random stream, the
    // timer order and the clock.
    const std::string source = "let sum = 0; for (let i = 0; i < 20000; i++) sum += Math.random(); "
                               "setTimeout(() => sum++); new Promise(r => setTimeout(() => r([sum, Date.now()])))";
    const Json expected = [&] {
        JsEngine engine = make_engine(5);
        return value_of(engine, source);
    }();
    // Sized in full before any thread starts: each thread writes to its own element through a
    // reference, which a growing vector would invalidate.
    std::vector<Json> results(32);
    std::vector<Thread> threads;
    for (Json& result : results) {
        threads.push_back(Thread::start("engine", [&] {
                              JsEngine engine = make_engine(5);
                              // A second engine alive on the same thread with the same seed must
                              // give the same result, which it would not if the two drew from a
                              // shared stream.
                              JsEngine other = make_engine(5);
                              result = value_of(engine, source);
                              EXPECT_EQ(value_of(other, source), result);
                          }).value());
    }
    // The results are read right after this, so the threads must have finished by then; destroying
    // them here is what the test relies on for that.
    threads.clear();
    for (const Json& result : results)
        EXPECT_EQ(result, expected);
}

TEST(Environment, TakesAwayWhatCouldBlockOrEscape) {
    JsEngine engine = make_engine();
    // Because `concat` is not writable, a plain assignment by a script does not put another
    // function in its place.
    EXPECT_EQ(value_of(engine, "[typeof Atomics, typeof SharedArrayBuffer, typeof console.table, "
                               "Object.keys(console), Object.getOwnPropertyDescriptor(Iterator, 'concat').writable]"),
              json(R"(["undefined", "undefined", "undefined", ["log", "info", "warn", "error", "debug", "trace"],
                       false])"));
    EXPECT_EQ(failure_of(engine, "Iterator.concat([1])"),
              "javascript exception: Iterator.concat is disabled in this environment");
    EXPECT_EQ(value_of(engine, "const d = Object.getOwnPropertyDescriptor(globalThis, 'import'); "
                               "[d.writable, d.enumerable, d.configurable]"),
              json("[true, false, true]"));
}

/// A function that lists every member of the global object and of what it holds, three levels down, with its kind and
/// attributes. It takes what it calls when it is made, so that it lists the same way whatever a script replaces later.
constexpr std::string_view ENVIRONMENT_LISTER = R"(
((ownKeys, describe, prototypeOf, call, toString, join, Seen) => () => {
    const lines = [], seen = new Seen();
    const add = line => { lines[lines.length] = line; };
    const kind = d => 'get' in d ? `accessor ${!!d.get} ${!!d.set}` : `${typeof d.value} ${d.writable}`;
    const list = (path, object, depth) => {
        if (object === null || (typeof object !== 'object' && typeof object !== 'function') || seen.has(object))
            return;
        seen.add(object);
        add(`${path} ${call(toString, object)}`);
        const keys = ownKeys(object);
        for (let i = 0; i < keys.length; i++) {
            const d = describe(object, keys[i]);
            add(`${path}.${String(keys[i])}: ${kind(d)} ${d.enumerable} ${d.configurable}`);
            if (depth > 0 && 'value' in d) list(`${path}.${String(keys[i])}`, d.value, depth - 1);
        }
        list(`${path}.<prototype>`, prototypeOf(object), depth);
    };
    list('globalThis', globalThis, 3);
    return call(join, lines, '\n');
})(Reflect.ownKeys, Object.getOwnPropertyDescriptor, Object.getPrototypeOf, Function.prototype.call.bind(
    Function.prototype.call), Object.prototype.toString, Array.prototype.join, Set))";

/// `change`, then the listing, with the number of calls that any built-in it replaced with `trap` had.
std::string listing_after(std::string_view change) {
    // The lister is made before the change runs, so it keeps the original built-ins. In the
    // returned array `calls` is read before the listing is made, so it counts what the change
    // itself set off. Doubled braces are literal ones to fmt; the single pairs take the lister and
    // the change.
    return fmt::format("(() => {{ const list = {}; let calls = 0; const trap = function () {{ calls++; throw new "
                       "Error('replaced') }};\n{};\nreturn [calls, list()] }})()",
                       ENVIRONMENT_LISTER, change);
}

TEST(Environment, IsWhatAnEngineWhosePlatformCameFirstHasWhateverAScriptReplacedFirst) {
    // Each change runs first in one engine, and after a use of the whole platform in another. Either way the platform
    // calls none of what the change replaced, and lists the same.
    for (const std::string_view replaced : {"Object.defineProperty",
                                            "Object.create",
                                            "Object.keys",
                                            "Object.entries",
                                            "Object.assign",
                                            "Object.hasOwn",
                                            "Object.freeze",
                                            "Object.setPrototypeOf",
                                            "Object.fromEntries",
                                            "Object.getOwnPropertyNames",
                                            "Object.getOwnPropertyDescriptor",
                                            "Array.prototype.forEach",
                                            "Array.prototype.push",
                                            "Array.prototype[Symbol.iterator]",
                                            "String.prototype.split",
                                            "Function.prototype.call",
                                            "Map",
                                            "WeakMap",
                                            "Object",
                                            "Reflect",
                                            "WeakSet",
                                            "Function",
                                            "Symbol"}) {
        // The two typeof reads come after the replacement and are the first use of those globals
        // in the engine `first`, so whatever is made on first use is made with the built-in
        // already replaced.
        const std::string change = fmt::format("{} = trap; typeof URL; typeof HTMLDivElement", replaced);
        JsEngine first = make_engine();
        JsEngine later = make_engine();
        // Here the platform is used before the change, which gives the listing to compare with:
        // any difference means that the replacement got into what was made later.
        const Json expected = value_of(later, "typeof URL; Object.keys(globalThis); " + listing_after(change));
        // Compared whole: a difference would print thousands of lines.
        EXPECT_TRUE(value_of(first, listing_after(change)) == expected) << change;
        // A failed evaluation yields a string, which cannot be indexed by number, so it is
        // compared as it is and shows up as a plain test failure. The call count of `first` needs
        // no check of its own, being part of the array compared above.
        EXPECT_EQ(expected.is_array() ? expected[0] : expected, 0) << change;
    }
    // These changes go beyond a single trap: several built-ins replaced by non-functions,
    // functions that return wrong but harmless-looking results, inherited accessors under names
    // that begin with `__mavo`, a defineProperty that works but counts its calls, and frozen
    // prototypes, on which assigning an inherited name fails.
    for (const std::string_view change : {
             "Object = 1; Reflect = {}; Map = 1; WeakMap = 1; WeakSet = 1; Function = 1; typeof URL",
             "Object.keys = () => []; Object.getOwnPropertyNames = () => []; typeof HTMLDivElement",
             "Object.defineProperty(Object.prototype, '__mavoCustomElementsInstalled', {get: trap}); typeof Node",
             "Object.defineProperty(Object.prototype, '__mavoSetLocation', {set: trap}); typeof location",
             "const define = Object.defineProperty; Object.defineProperty = (o, k, d) => (calls++, define(o, k, d)); "
             "typeof Element",
             "Object.freeze(Object.prototype); Object.freeze(Array.prototype); typeof URL",
         }) {
        JsEngine first = make_engine();
        JsEngine later = make_engine();
        const Json expected = value_of(later, "typeof URL; Object.keys(globalThis); " + listing_after(change));
        // Compared whole: a difference would print thousands of lines.
        EXPECT_TRUE(value_of(first, listing_after(change)) == expected) << change;
        EXPECT_EQ(expected.is_array() ? expected[0] : expected, 0) << change;
    }
}

TEST(Environment, MakesWhatWaitsForItsFirstUseWithTheBuiltInsAsTheyWereBeforeAnyPage) {
    JsEngine engine = make_engine();
    EXPECT_EQ(value_of(engine, test::contents_of(test::source_path("tests/engine/builtins_at_first_use.js"))), "");
}

TEST(Environment, IsInPlaceBeforeTheFirstScriptOfAPage) {
    JsEngine engine = make_engine();
    // The first script replaces the built-ins before the page has touched any of the globals that
    // the second one asks about. The second reports through the title, which the evaluation below
    // can read.
    ASSERT_TRUE(engine.load_document("<script>Object = 1; Map = 1; Reflect = {}</script>"
                                     "<script>document.title = [typeof URL, typeof setTimeout, typeof HTMLElement, "
                                     "typeof customElements, typeof Node, typeof __mavoSetLocation].join()</script>",
                                     *Url::parse("http://127.0.0.1/"), FetchPolicy::Skip));
    EXPECT_EQ(value_of(engine, "document.title"), "function,function,function,object,function,function");
}

TEST(Environment, ThatCannotBeInstalledWholeMakesNoEngine) {
    // Measures a complete engine, so the limits below scale with its real size and need no fixed
    // numbers.
    const size_t whole = make_engine().memory_in_use();
    // Every limit either fails the engine or gives it the whole platform. (Under a limit of a few tens of kilobytes,
    // which nothing sets, the context itself cannot be made.) An engine that just fits may have no room left to answer.
    for (size_t limit = whole / 4; limit < 2 * whole; limit += whole / 32) {
        auto engine = JsEngine::create({.memory_limit = limit});
        if (!engine)
            continue;
        const auto parts =
            engine->eval("[typeof Event, typeof URL, typeof HTMLElement, typeof setTimeout, typeof Blob, "
                         "typeof customElements, typeof location, typeof globalThis.import]");
        // An engine that was made may still run out of memory while answering, and that is
        // accepted. Any other answer has to be the full list, so an engine with part of its
        // platform missing fails here.
        if (parts || !parts.error().message.ends_with("out of memory")) {
            EXPECT_EQ(parts ? parts->value : Json(parts.error().message),
                      json(R"(["function", "function", "function", "function", "function", "object", "object",
                               "function"])"))
                << limit;
        }
    }
    // The loop alone would also pass if every limit were refused, so these two pin the ends: half
    // the size makes no engine, and twice the size does.
    EXPECT_FALSE(JsEngine::create({.memory_limit = whole / 2}));
    EXPECT_TRUE(JsEngine::create({.memory_limit = 2 * whole}));
}

TEST(Interrupts, EndEveryCallOnceRaisedWhateverCaughtThem) {
    // The sources loop in different places: at the top level, inside a catch that would swallow an
    // ordinary exception, in a promise executor, and in a timer or job that runs after the script
    // has already produced its 1. The last one also fills memory while catching what that throws.
    for (const char* source : {
             "for (;;) {}",
             "for (;;) { try { for (;;) {} } catch {} }",
             "for (;;) new Promise(() => { for (;;) {} })",
             "setTimeout(() => { for (;;) {} }); 1",
             "Promise.resolve().then(() => { for (;;) {} }); 1",
             "const all = []; for (;;) { try { all.push(Array.from({length: 1e5})) } catch {} }",
         }) {
        JsEngine engine = make_engine();
        // Shared between the handler and the watchdog, so the flag lives as long as either of them
        // needs it.
        auto stop = std::make_shared<std::atomic<bool>>(false);
        engine.set_interrupt_handler([stop] { return stop->load(); });
        Thread watchdog = Thread::start("watchdog", [stop] {
                              std::this_thread::sleep_for(std::chrono::milliseconds(50));
                              stop->store(true);
                          }).value();
        auto outcome = engine.eval(source);
        ASSERT_FALSE(outcome) << source;
        EXPECT_EQ(outcome.error().kind, JsEvalError::Kind::Interrupted) << source << ": " << outcome.error().message;
        // The flag stays raised, so even a trivial script must end as interrupted: the handler's
        // answer holds for later calls and is not used up by the first.
        EXPECT_EQ(engine.eval("1").error().kind, JsEvalError::Kind::Interrupted) << source;
    }
}

TEST(Modules, ImportRunsCachedModulesWithoutAClient) {
    JsEngine engine = make_engine();
    // Filling the source cache by URL lets the imports below run with no client. The counters in
    // the module bodies show how often each body ran.
    auto& sources = engine.state().module_sources;
    sources["https://m.test/a.js"] = "import {b} from './b.js'; globalThis.runs = (globalThis.runs ?? 0) + 1; "
                                     "export const a = b + 1;";
    sources["https://m.test/b.js"] = "globalThis.bRuns = (globalThis.bRuns ?? 0) + 1; export const b = 1;";
    sources["https://m.test/throws.js"] = "throw new RangeError('module body')";

    // The expression reuses what it has loaded; the global function runs the module again.
    EXPECT_EQ(value_of(engine, "(async () => { const m = await import('https://m.test/a.js'); "
                               "await import('https://m.test/a.js'); return [m.a, runs, bRuns] })()"),
              json("[2, 1, 1]"));
    // Only the module that was asked for runs again, bringing `runs` to 2; its dependency is
    // reused, so `bRuns` stays 1.
    EXPECT_EQ(value_of(engine, "(async () => { const m = await globalThis.import('https://m.test/a.js'); "
                               "return [m.a, runs, bRuns] })()"),
              json("[2, 2, 1]"));
    const std::pair<const char*, const char*> cases[] = {
        {"globalThis.import('./a.js')", "failed to resolve module './a.js': unmapped bare specifier ./a.js"},
        {"globalThis.import(42)", "failed to resolve module '42': unmapped bare specifier 42 (referrer about:blank)"},
        {"globalThis.import('https://m.test/none.js')",
         "failed to resolve module 'https://m.test/none.js': mavo: cannot fetch module `https://m.test/none.js` — "
         "engine has no fetch client (build with JsEngine::new_with_fetch)"},
        {"globalThis.import('https://m.test/throws.js')", "RangeError: module body"},
        {"import('https://m.test/none.js')", "ReferenceError: Error loading module 'https://m.test/none.js'"},
        {"import('./a.js')", "ReferenceError: Error resolving module './a.js' from 'eval_script': unmapped bare"},
        {"(async () => globalThis.import())()",
         "TypeError: Error converting from js 'undefined' into type 'import: specifier required'"},
    };
    for (const auto& [source, message] : cases) {
        // The appended catch rethrows the error as a string, so the failure text includes the
        // error's name along with its message. This needs a rejected promise, so the call without
        // arguments is wrapped in an async function, which turns even a throw at the call into a
        // rejection.
        const std::string failure = failure_of(engine, fmt::format("{}.catch(e => {{ throw `${{e}}` }})", source));
        EXPECT_THAT(failure, HasSubstr(message)) << source;
    }
}

TEST(Modules, AreAnsweredFromTheCassetteInReplay) {
    // Three cases follow from two records: a stored success is served, a stored 404 is reported as
    // an HTTP failure, and a URL that was not recorded is a miss whose message counts both
    // entries.
    const auto cassette = std::make_shared<net::Cassette>();
    cassette->record({.method = "GET", .url = "https://m.test/rec.js"},
                     {.status = 200, .final_url = "https://m.test/rec.js", .body = "export default 'replayed';"});
    cassette->record({.method = "GET", .url = "https://m.test/gone.js"}, {.status = 404});
    JsEngine engine =
        JsEngine::create({.fetch_mode = web::FetchMode{web::FetchMode::Kind::Replay, std::nullopt, cassette}}).value();

    EXPECT_EQ(value_of(engine, "(async () => (await import('https://m.test/rec.js')).default)()"), "replayed");
    const std::pair<const char*, const char*> cases[] = {
        {"https://m.test/gone.js", "failed to resolve module 'https://m.test/gone.js': HTTP 404"},
        {"https://m.test/absent.js", "failed to resolve module 'https://m.test/absent.js': cassette miss: GET "
                                     "https://m.test/absent.js not recorded "
                                     "(cassette has 2 entries)"},
    };
    for (const auto& [url, message] : cases) {
        const std::string failure =
            failure_of(engine, fmt::format("globalThis.import('{}').catch(e => {{ throw e.message }})", url));
        // The script throws the message as a string, so it comes back in JSON quotes after the
        // prefix for values that are not errors.
        EXPECT_EQ(failure, fmt::format("script threw non-error value: \"{}\"", message)) << url;
    }
}

TEST(Teardown, ReleasesPendingTimersJobsAndPromises) {
    JsEngine engine = make_engine();
    // Sets up what is hard to release: an object that refers to itself and is held by timer
    // callbacks, jobs and a promise's resolver. Three timers stay pending, at 10, 5 and 1000,
    // because the clock does not move.
    ASSERT_TRUE(engine.eval("var keep = {}; keep.self = keep; setInterval(() => keep, 10); setTimeout(() => keep, 5);"
                            "new Promise(r => { keep.resolve = r; setTimeout(r, 1000) });"
                            "Promise.resolve().then(() => keep); import('./missing.js');"
                            "for (let i = 0; i < 100; i++) Promise.resolve(i).then(x => keep[x] = x)"));
    // Goes to the runtime directly and not through the engine's eval, which runs queued jobs
    // before it returns, so that a job can still be waiting when the engine is destroyed at the
    // end of the test.
    ASSERT_TRUE(engine.state().runtime.evaluate("Promise.resolve().then(() => keep)", js::Strictness::Sloppy));
    EXPECT_EQ(engine.pending_timer_count(), 3U);
}

} // namespace
} // namespace mavo::engine
