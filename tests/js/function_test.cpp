/*
 * Exposes C++ functions to script and checks what happens at the boundary: how arguments are
 * converted, counted and refused, and how host, receiver and captures are supplied. The plain
 * conversions are tested with same, whose parameter and return type are both T, so a value crosses
 * into C++ and back. The error texts are compared whole, since they name the type that a
 * conversion went through.
 */
#include "script_test.h"

namespace mavo::js {
namespace {

using NativeFunctions = ScriptTest;

template <class T>
T same(T value) {
    return value;
}

TEST_F(NativeFunctions, ConvertStrictly) {
    expose("text", same<std::string>);
    expose("flag", same<bool>);
    expose("real", same<double>);
    expose("callback", same<Function>);
    expose("texts", same<std::vector<std::string>>);
    // Nothing is coerced: a number is no string, and a String object is refused too. The hole in
    // the array reads as undefined and fails as an element, and the lone surrogate is reported at
    // index 2, after the two bytes of ab.
    expect_results({
        {"JSON.stringify(text('a\\0\\u{1F600}\\uD55C'))", "\"a\\u0000\U0001F600\uD55C\""},
        {"text(5)", "TypeError: Error converting from js 'int' into type 'string'"},
        {"text(new String('a'))", "TypeError: Error converting from js 'object' into type 'string'"},
        {"text('ab\\uDC00')",
         "TypeError: Conversion from string failed: invalid utf-8 sequence of 1 bytes from index 2"},
        {"flag(1.5)", "TypeError: Error converting from js 'float' into type 'bool'"},
        {"real('1')", "TypeError: Error converting from js 'string' into type 'f64'"},
        {"1 / real(-0)", "-Infinity"},
        {"callback(null)", "TypeError: Error converting from js 'null' into type 'function'"},
        {"texts(['a', 'b']).join('+')", "a+b"},
        {"texts(['a', , 'b'])", "TypeError: Error converting from js 'undefined' into type 'string'"},
        {"texts('ab')", "TypeError: Error converting from js 'string' into type 'array'"},
    });
}

TEST_F(NativeFunctions, CheckTheRangeOfIntegers) {
    expose("i16", same<int16_t>);
    expose("i32", same<int32_t>);
    expose("u32", same<uint32_t>);
    expose("i64", same<int64_t>);
    // i32 truncates and saturates, with NaN as 0, while the other widths throw when out of range:
    // u32 and i64 are checked from a double, i16 from an i32. 2 ** 63 is one past the largest
    // int64_t yet passes, and prints as 9223372036854776000.
    expect_results({
        {"[i32(-1.9), i32(NaN), u32(2 ** 32 - 1), i64(2 ** 63), i16(-32768)]",
         "-1,0,4294967295,9223372036854776000,-32768"},
        {"[i32(2 ** 31), i32(-Infinity)]", "2147483647,-2147483648"},
        {"u32('1')", "TypeError: Error converting from js 'string' into type 'f64'"},
        {"u32(-1)", "TypeError: Error converting from js 'f64' into type 'u32': Underflow"},
        {"i64(Infinity)", "TypeError: Error converting from js 'f64' into type 'i64': Overflow"},
        {"i16(32768)", "TypeError: Error converting from js 'i32' into type 'i16': Overflow"},
        {"i16('1')", "TypeError: Error converting from js 'string' into type 'i32'"},
    });
}

TEST_F(NativeFunctions, TellLeftOutFromUndefined) {
    expose("optional", same<std::optional<bool>>);
    expose("nullable", same<Nullable<bool>>);
    expose("ifPassed", [](IfPassed<bool> flag) { return flag.has_value(); });
    expose("count", [](std::string_view, const Rest<Coerced<std::string>>& rest) { return rest.size(); });
    // Null and undefined both empty an optional, which returns as undefined. A Nullable must be
    // passed and returns null. IfPassed looks at presence, so an explicit undefined is converted
    // and refused.
    expect_results({
        {"[optional, nullable, ifPassed, count].map(f => f.length)", "0,1,0,1"},
        {"[optional(), optional(null), optional(false)].map(String)", "undefined,undefined,false"},
        {"nullable(undefined)", "null"},
        {"nullable()", "TypeError: Error calling function with 0 argument(s) while 1 where expected"},
        {"[ifPassed(), ifPassed(false)]", "false,true"},
        {"ifPassed(undefined)", "TypeError: Error converting from js 'undefined' into type 'bool'"},
        {"[count(''), count('', 1, {}, null)]", "0,3"},
        {"count('', {toString() { throw 'first' }}, {toString() { throw 'second' }})", "first"},
    });
}

TEST_F(NativeFunctions, ReachTheHostTheReceiverAndTheirCaptures) {
    struct State : Host {
        int calls = 0;
    } state;
    runtime.set_host(state);
    // Host, receiver and runtime are supplied by the binding and not counted as arguments, so
    // length is 0 and the first row gives 7 + 0.
    expose("self", [](State& host, This receiver, Runtime&) {
        ++host.calls;
        return receiver;
    });
    expose("bind", [](Runtime& current, Value held) {
        // The value goes into the function's captures and not into the C++ closure, and the script
        // makes a cycle of it.
        return make_function(current, [](Captures captures) { return captures[0]; }, {std::move(held)});
    });
    expect_results({
        {"self.call(7) + self.length", "7"},
        {"var cycle = {}; cycle.f = bind(cycle); cycle.f() === cycle", "true"},
        {"[self.name, Object.getOwnPropertyNames(self), self instanceof Function]", ",length,true"},
        {"new self()", "TypeError: not a constructor"},
    });
    // The failed construction must not run the body, or this would be 2.
    EXPECT_EQ(state.calls, 1);
}

TEST_F(NativeFunctions, SurviveRecursionThatNeverEntersBytecode) {
    // Reading the property calls the getter again, native code to native code, so the depth has to
    // be checked outside the bytecode interpreter.
    expose("again", [](This receiver) { return receiver.get("again"); });
    EXPECT_EQ(run("Object.defineProperty({}, 'again', {get: again}).again"),
              "RangeError: Maximum call stack size exceeded");
}

} // namespace
} // namespace mavo::js
