/*
 * Tests the runtime from the C++ side: values and their properties, promises and jobs, interrupts,
 * memory limits, lazy properties and embedded scripts. The fixture tests mix native calls with
 * scripts that share globals, so later rows depend on what earlier ones left behind. The two
 * memory tests make their own runtimes, since these have to draw on an account whose figures the
 * test controls. Several tests provoke a failure and then take the exception from the runtime
 * before work goes on.
 */
#include "base/memory_account.h"
#include "js/embedded_script.h"
#include "js/memory_charge.h"
#include "script_test.h"

#include <chrono>
#include <limits>

namespace mavo::js {

// Declared outside the unnamed namespace, which would give it internal linkage and cut it off from
// its definition.
extern const ScriptBundle TEST_SCRIPTS;

namespace {

using Values = ScriptTest;
using Runtimes = ScriptTest;

TEST_F(Values, HaveTypeNames) {
    // 2 ** 31 is just past the int32_t range and so a float. A proxy of an array is named array
    // until it is revoked.
    for (const auto& [source, name] : Cases{{"'a'.repeat(600) + 'b'.repeat(600)", "string"},
                                            {"Symbol()", "symbol"},
                                            {"1n", "big_int"},
                                            {"2 ** 31", "float"},
                                            {"new Proxy([], {})", "array"},
                                            {"var r = Proxy.revocable([], {}); r.revoke(); r.proxy", "proxy"},
                                            {"(class {})", "constructor"},
                                            {"() => 1", "function"},
                                            {"Promise.resolve()", "promise"},
                                            {"new TypeError()", "exception"}})
        EXPECT_EQ(value_of(source).type_name(), name) << source;
}

TEST_F(Values, ReadAndWriteProperties) {
    // The escapes spell the two UTF-8 bytes of é as two Latin-1 characters. A name passed on byte
    // by byte would hit this decoy instead of making a new property.
    const Value object = value_of("({'\\xC3\\xA9': 'decoy', set trap(v) { throw 'trapped' }})");
    ASSERT_TRUE(object.set("é", 1));
    // Define makes an own property of this name, where a plain assignment in script would change
    // the prototype; toString is still inherited afterwards.
    ASSERT_TRUE(object.define("__proto__", runtime.new_record("a", Null{}, "b", std::vector{1, 2})));
    ASSERT_TRUE(object.set(0, "first"));
    ASSERT_TRUE(object.remove("Ã©"));
    EXPECT_EQ(object.stringify().value(), R"({"0":"first","é":1,"__proto__":{"a":null,"b":[1,2]}})");
    EXPECT_EQ(object.own_keys().value(), (std::vector<std::string>{"0", "trap", "é", "__proto__"}));
    EXPECT_TRUE(object.has("toString").value());
    EXPECT_EQ(show(object.get_own("toString")), "undefined");
    EXPECT_EQ(show(runtime.make(object.set("trap", 1))), "trapped");
}

TEST_F(Values, CallConstructAndIterate) {
    EXPECT_EQ(show(value_of("'a'").invoke("concat", 1, "b", true, Null{}, 2.5)), "a1btruenull2.5");
    const Value set = value_of("Set").construct(std::vector{3, 3, 4}).value();
    const Value array = runtime.new_array().value();
    ASSERT_TRUE(set.iterate([&](Value element) { return array.push(std::move(element)); }));
    EXPECT_EQ(show(array), "3,4");
}

TEST_F(Values, ViewBytes) {
    EXPECT_EQ(value_of("new Uint8Array([97, 98, 99]).subarray(1)").bytes(), "bc");
    EXPECT_EQ(runtime.new_array_buffer("")->bytes(), "");
    EXPECT_EQ(runtime.new_uint8_array("xyz")->get("buffer")->bytes(), "xyz");
    // A detached buffer gives no bytes at all, which differs from the empty string of an empty
    // buffer above.
    EXPECT_EQ(value_of("var view = new Uint8Array(4); view.buffer.transfer(); view").bytes(), std::nullopt);
    EXPECT_EQ(value_of("view.buffer").bytes(), std::nullopt);
}

TEST_F(Runtimes, SettlePromisesThroughJobs) {
    const PendingPromise pending = runtime.new_promise().value();
    const Value doubled = pending.promise.invoke("then", [](double number) { return number * 2; }).value();
    // Resolving just queues the reaction: doubled stays pending until a job is run, and the second
    // call finds the queue empty and returns false.
    ASSERT_TRUE(pending.resolve.call(21));
    EXPECT_EQ(doubled.promise_state(), PromiseState::Pending);
    EXPECT_TRUE(runtime.run_next_job().value());
    EXPECT_FALSE(runtime.run_next_job().value());
    EXPECT_EQ(show(doubled.promise_result()), "42");
}

TEST_F(Runtimes, KeepLongMessagesWhole) {
    // The message is 303 bytes with a zero byte and a format directive at the end, so a short
    // fixed buffer, a C string or a printf call would not carry it unchanged.
    const std::string message = std::string(300, 'x') + '\0' + "%s";
    EXPECT_EQ(show(runtime.throw_error(ErrorType::RangeError, message)), "RangeError: " + message);
}

// A sum of strings longer than 8192 code units is a rope; loose equality, a comparison with a BigInt and
// RegExp.escape read it as the string it is.
TEST_F(Runtimes, CompareASumOfLongStringsAsTheStringItIs) {
    // Both strings are 16384 characters long, one made in one piece and one from two halves. The
    // digits spell 2 ** 64 + 1 after 9000 zeros, one more than big.
    ASSERT_TRUE(runtime.evaluate("var flat = 'a'.repeat(2 ** 14), rope = 'a'.repeat(2 ** 13) + 'a'.repeat(2 ** 13);"
                                 "var digits = '0'.repeat(9000) + '18446744073709551617', big = 2n ** 64n;",
                                 Strictness::Sloppy));
    expect_results({
        {"[flat == rope, rope == flat, flat != rope, flat == rope + 'b', rope == 1]", "true,true,false,false,false"},
        {"[big < digits, big >= digits, digits > big, digits <= big, big + 1n == digits]",
         "true,false,true,false,true"},
        {"[1n < 'x'.repeat(9000) + 'y', 1n >= 'x'.repeat(9000) + 'y']", "false,false"},
        {"RegExp.escape(rope) === RegExp.escape(flat) && RegExp.escape('-' + rope).slice(0, 5)", "\\x2da"},
    });
}

TEST_F(Runtimes, LetNobodyCatchTheInterrupt) {
    // An ordinary throw ends here and the script goes on, as the run below shows; the interrupt
    // has to pass through attempt.
    expose("swallow", [this](Function function) { return runtime.attempt(function.call()); });
    expose("walk", [](Value list) { return list.for_each_element([](const Value&) { return Result<>(); }); });
    EXPECT_EQ(run("swallow(() => { throw 1 }); 'went on'"), "went on");

    for (const char* source :
         {"try { swallow(() => { for (;;); }) } catch {}", "try { walk({length: 4e9}) } catch {}"}) {
        // The handler says yes at its third question alone. If anything caught that interrupt, the
        // script would end normally or run on, and evaluate would not fail as expected.
        runtime.set_interrupt_handler([polls = 0]() mutable { return ++polls == 3; });
        EXPECT_FALSE(runtime.evaluate(source, Strictness::Sloppy)) << source;
        EXPECT_TRUE(runtime.interrupted());
        runtime.set_interrupt_handler({});
        EXPECT_EQ(show(runtime.take_exception()), "InternalError: interrupted");
    }

    // An import settles its promise with what its loader threw, the interrupt included: no job runs after it.
    runtime.set_module_loader({.resolve = [this](std::string_view, std::string_view) -> Result<std::string> {
                                   TRY(runtime.poll_interrupt());
                                   return "module";
                               },
                               .load = [](const std::string&) -> Result<std::string> { return ""; }});
    ASSERT_TRUE(runtime.evaluate("import('x'); Promise.resolve().then(() => { globalThis.after = true; }); 0",
                                 Strictness::Sloppy));
    // Set after the script has run, so that the first question is asked while the import's job
    // runs. The job that would set after is still queued behind it.
    runtime.set_interrupt_handler([] { return true; });
    EXPECT_FALSE(runtime.run_next_job());
    EXPECT_TRUE(runtime.interrupted());
    runtime.set_interrupt_handler({});
    EXPECT_EQ(show(runtime.take_exception()), "InternalError: interrupted");
    EXPECT_EQ(run("globalThis.after"), "undefined");
}

// With the most polling points between two questions, billions of them, a loop would run for seconds before
// the handler is asked: its due time comes to the engine instead, from another thread, and the next point asks.
TEST_F(Runtimes, AskTheHandlerAtTheFirstPollingPointAfterItsDueTime) {
    using namespace std::chrono_literals;
    runtime.set_interrupt_poll_granularity(std::numeric_limits<uint32_t>::max());
    for (const char* source : {"for (;;);", "for (;;) Math.max(1, 2);", "try { for (;;); } finally { for (;;); }"}) {
        const auto due = std::chrono::steady_clock::now() + 50ms;
        runtime.set_interrupt_handler([due] { return std::chrono::steady_clock::now() >= due; }, due);
        {
            const Runtime::PageCode page_code(runtime);
            EXPECT_FALSE(runtime.evaluate(source, Strictness::Sloppy)) << source;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - due, 1s) << source;
        EXPECT_TRUE(runtime.interrupted());
        runtime.set_interrupt_handler({});
        EXPECT_EQ(show(runtime.take_exception()), "InternalError: interrupted");
    }
}

TEST_F(Runtimes, ShareTheirMemoryLimitWithNativeCharges) {
    constexpr size_t MOST = 10 << 20;
    const std::string allocate = "var kept = new ArrayBuffer(10 << 20); 'fits'";
    {
        // Either 10 MiB fits under the runtime's limit but not both, so the buffer fails while the
        // charge lives and fits once the block has released it.
        const MemoryCharge charge = MemoryCharge::of(runtime, MOST).value();
        EXPECT_EQ(run(allocate), "InternalError: out of memory");
    }
    EXPECT_EQ(run(allocate), "fits");

    MemoryCharge charge(runtime);
    // kept now holds its 10 MiB, so the same amount is refused. SIZE_MAX checks that adding to the
    // count cannot wrap around and look small.
    for (const size_t bytes : {MOST, SIZE_MAX})
        EXPECT_EQ(show(runtime.make(charge.grow(bytes))), "InternalError: out of memory");
    // The buffer refers to itself, so it outlives its variable until a collection; grow must bring
    // one about before it gives up.
    run("kept.cycle = kept; kept = null");
    EXPECT_TRUE(charge.grow(MOST));
}

TEST(RuntimeMemory, DrawsOnTheProcesssAccountAndGivesAllBackAsItEnds) {
    constexpr size_t MIB = 1 << 20;
    // A process that may hold 128 MiB more than it does, beside the headroom; each runtime may take 256 MiB.
    const size_t bound = 1024 * MIB;
    // Declared before the account, whose callback reads them and has to cope with either being
    // null while they are created.
    std::unique_ptr<Runtime> first, second;
    // What the process holds beside them, and what they hold.
    MemoryAccount account([&] {
        const size_t runtimes = (first ? first->memory_in_use() : 0) + (second ? second->memory_in_use() : 0);
        return ProcessMemory{.bound = bound, .held = bound - 128 * MIB + runtimes};
    });
    const size_t left = 128 * MIB - MemoryAccount::headroom(bound);
    // How many buffers of 4 MiB a runtime could keep.
    const std::string greedy = "var kept = []; try { for (;;) kept.push(new ArrayBuffer(4 << 20)) } catch (e) {}"
                               "String(kept.length)";
    {
        first = Runtime::create({.account = &account}).value();
        second = Runtime::create({.account = &account}).value();
        // kept is a global, so the buffers stay alive after the count is read, and the second
        // runtime meets a nearly full process.
        const auto buffers = [&](Runtime& runtime) {
            return std::stoul(runtime.evaluate(greedy, Strictness::Sloppy).value().to_string_lossy().value());
        };
        // The first takes what the process has room for, far below its own limit, and leaves the second little.
        const size_t taken = buffers(*first);
        EXPECT_LE(taken * 4 * MIB, left);
        EXPECT_GE(taken * 4 * MIB, left - 16 * MIB);
        EXPECT_LE(buffers(*second), 1u);
        EXPECT_FALSE(account.reserve(8 * MIB));
        // Both go before the account does: they were created with a pointer to it, and as locals
        // declared earlier they would otherwise be destroyed after it.
        first.reset();
        second.reset();
    }
    EXPECT_TRUE(account.reserve(left)) << "both runtimes gave back all they drew";
}

TEST(RuntimeMemory, WeighsAChargeOnceAndALargeBlockWhole) {
    constexpr size_t MIB = 1 << 20;
    const size_t bound = 1024 * MIB;
    std::unique_ptr<Runtime> runtime;
    // What the runtime holds counts as held, and a large block that it frees goes back to the system.
    MemoryAccount account([&] {
        return ProcessMemory{.bound = bound, .held = bound - 128 * MIB + (runtime ? runtime->memory_in_use() : 0)};
    });
    runtime = Runtime::create({.account = &account}).value();
    // The room left after the headroom takes 48 MiB, but not two blocks of 40 at once; the results
    // below rest on that.
    const std::string text(40 * MIB, 'a');
    const auto make_text = [&] {
        const Result<Value> made = runtime->make(std::string_view(text));
        // A failure's exception is taken here, so the second call starts without one pending.
        return made ? std::string("made") : runtime->take_exception().to_string_lossy().value();
    };
    {
        // A body of 48 MiB comes, and what was drawn for it stays drawn while the page goes on: it is not drawn again,
        // which would not fit beside it.
        {
            const MemoryCharge body = MemoryCharge::of(*runtime, 48 * MIB).value();
            ASSERT_TRUE(runtime->evaluate("[1, 2, 3].join()", Strictness::Sloppy));
        }
        // Once the body goes, its room is the process's again, and other work takes it: a string made at once of the
        // next body finds none, whatever the runtime drew for the last.
        const auto other = account.reserve(40 * MIB);
        ASSERT_TRUE(other);
        EXPECT_EQ(make_text(), "InternalError: out of memory");
    }
    EXPECT_EQ(make_text(), "made");
}

TEST_F(Runtimes, MakeALazyPropertyAtItsFirstUseOnly) {
    expose("made", 0);
    const Value global = runtime.global();
    // The maker counts its calls in made, so the rows can tell looking from using: in and
    // Object.keys leave it at 0, and the first read makes it 1.
    ASSERT_TRUE(runtime.define_lazy(global, "Later", value_of("name => ({n: ++made, name})")));
    // A maker that throws is not asked again: the first use throws and the next finds undefined.
    ASSERT_TRUE(runtime.define_lazy(global, "Broken", value_of("() => { throw new Error('no') }")));
    ASSERT_TRUE(runtime.define_lazy(global, "Unused", value_of("() => { throw new Error('made') }")));
    expect_results({{"['Later' in globalThis, Object.keys(globalThis).includes('Later'), made].join()", "true,true,0"},
                    {"[Later.n, Later.n, Later.name, globalThis.Later === Later, made].join()", "1,1,Later,true,1"},
                    {"Object.getOwnPropertyDescriptor(globalThis, 'Later').writable", "true"},
                    {"Broken", "Error: no"},
                    {"typeof Broken", "undefined"}});
    // A name that the object has already is refused, and so is an object that is not ordinary.
    EXPECT_EQ(show(runtime.make(runtime.define_lazy(global, "Later", value_of("() => 1")))),
              "TypeError: a lazy property must be new to an ordinary object");
    EXPECT_EQ(show(runtime.make(runtime.define_lazy(value_of("new Proxy({}, {})"), "x", value_of("() => 1")))),
              "TypeError: a lazy property must be new to an ordinary object");
    // "Unused" is never made; the runtime's end frees its maker all the same.
}

TEST_F(Runtimes, KeepALazyValueOnlyWhereItsMakerLeftTheProperty) {
    const Value global = runtime.global();
    // The maker is script, which may change the object under the property, or ask for the property itself. The use
    // that made the value sees the property as the maker left it.
    ASSERT_TRUE(runtime.define_lazy(global, "Grows", value_of(R"(name => {
        for (let i = 0; i < 3000; i++) globalThis['filler' + i] = i;
        return name;
    })")));
    // The property is gone when the maker returns, so its 1 is dropped and the use reads
    // undefined.
    ASSERT_TRUE(runtime.define_lazy(global, "Gone", value_of("name => { delete globalThis[name]; return 1 }")));
    ASSERT_TRUE(runtime.define_lazy(global, "Replaced",
                                    value_of("name => { globalThis.Grows; delete globalThis[name]; "
                                             "globalThis[name] = 'page'; return 'made' }")));
    // Asking for the property from its own maker throws instead of recursing; the maker catches
    // that, and its 2 is kept.
    ASSERT_TRUE(runtime.define_lazy(global, "Again", value_of(R"(name => {
        try { globalThis[name] } catch (error) { globalThis.asked = error.message }
        return 2;
    })")));
    // The first read of Grows adds 3000 properties to the object before its value is stored, so a
    // place in the property table remembered from before the maker ran could be stale.
    expect_results({{"[Grows, Grows, filler2999].join()", "Grows,Grows,2999"},
                    {"[typeof Gone, 'Gone' in globalThis].join()", "undefined,false"},
                    {"[Replaced, Replaced].join()", "page,page"},
                    {"[Again, Again, asked].join()", "2,2,'Again' is asked for while it is being made"}});
}

TEST_F(Runtimes, DefineLazyPropertiesOnlyWhereTheObjectHasNone) {
    expose("made", 0);
    run("globalThis.Own = 'kept'; Object.prototype.Inherited = 'kept'");
    const Value names = value_of("['First', 'Own', 'Second', 'Inherited']");
    // Names found on the object or its prototype chain are left alone and returned; the other two
    // become lazy properties, in list order after Own.
    const auto present = runtime.define_lazy_where_missing(runtime.global(), names, value_of("name => (++made, name)"));
    ASSERT_TRUE(present);
    EXPECT_EQ(show(*present), "Own,Inherited");
    expect_results({{"[made, Object.keys(globalThis).slice(-3).join(' ')].join()", "0,Own First Second"},
                    {"[Second, First, Own, Inherited, made].join()", "Second,First,kept,kept,2"}});
    EXPECT_EQ(show(runtime.make(runtime.define_lazy_where_missing(runtime.global(),
                                                                  value_of("[{toString() { throw "
                                                                           "new Error('key') }}]"),
                                                                  value_of("() => 1")))),
              "Error: key");
}

TEST_F(Runtimes, RunEmbeddedScriptsAsStrictFunctions) {
    const Value natives = runtime.new_record("name", "world").value();
    EXPECT_EQ(show(run_script(runtime, TEST_SCRIPTS, "scripts/greeting.js", natives)), "strict");
    EXPECT_EQ(run("[greet(), typeof greeting]"), "hello, world,undefined");
}

TEST_F(Runtimes, ReadTheInnerFunctionsOfEmbeddedScriptsAtTheirFirstCall) {
    ASSERT_TRUE(run_script(runtime, TEST_SCRIPTS, "scripts/inner_functions.js"));
    // The rows ask for thrower's position before they first call it, and do not call never at all,
    // so these answers must not depend on a call having read the body.
    expect_results({{"const c = inner.counter(1); [c.next(), ...c.upTo(4), inner.calls()].join()", "2,3,4,3"},
                    {"new inner.Shape(12).describe()", "shape of 12: 12"},
                    {"[inner.thrower.lineNumber, inner.thrower.columnNumber].join()", "22,1"},
                    {"try { inner.thrower() } catch (e) { /^    at thrower \\(.*:22:32\\)$/m.test(e.stack) }", "true"},
                    {"inner.Shape.never.toString()", "function never() {\n    [native code]\n}"}});
}

TEST_F(Runtimes, ReadABodyAgainWhereMemoryRanOutWhileReadingIt) {
    // Bytecode kept past the runtime, as embedded scripts are; its long literal is more than an error needs.
    JSContext* context = runtime.context();
    static std::string bytecode;
    if (bytecode.empty()) {
        const std::string source = "globalThis.longest = () => '" + std::string(64 << 10, 'x') + "'.length";
        JSValue compiled = JS_Eval(context, source.data(), source.size(), "longest.js",
                                   JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_COMPILE_ONLY);
        size_t size = 0;
        uint8_t* bytes = JS_WriteObject(context, &size, compiled, JS_WRITE_OBJ_BYTECODE | JS_WRITE_OBJ_LAZY);
        // Freed before the assertion, which returns from the test when it fails. The bytes are
        // copied below and then given back to the context that allocated them.
        JS_FreeValue(context, compiled);
        ASSERT_NE(bytes, nullptr);
        bytecode.assign(reinterpret_cast<const char*>(bytes), size);
        js_free(context, bytes);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(bytecode.data());
    JSValue program = JS_ReadObject(context, bytes, bytecode.size(), JS_READ_OBJ_BYTECODE | JS_READ_OBJ_LAZY);
    // JS_EvalFunction takes over program, so it is not freed here. Running it defines longest
    // without calling it.
    ASSERT_TRUE(runtime.adopt(JS_EvalFunction(context, program)));

    const Value longest = value_of("longest");
    MemoryCharge charge(runtime);
    // Fills the runtime to the last byte by halving the step: with 13 MiB free it would take 8, 4
    // and 1.
    for (size_t step = 8 << 20; step > 0; step /= 2)
        while (charge.grow(step))
            ;
    // The refused charges left an exception behind, which has to go before the call below raises
    // its own.
    runtime.take_exception();
    // The body is first read here and finds no memory for its 65536 characters. The failure must
    // leave the function still to be read, so that the call after the shrink succeeds.
    EXPECT_EQ(show(longest.call()), "InternalError: out of memory");
    charge.shrink(charge.bytes());
    EXPECT_EQ(show(longest.call()), "65536");
}

} // namespace
} // namespace mavo::js
