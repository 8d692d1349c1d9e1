#include "support/deadline.h"
#include "support/json.h"
#include "support/process.h"
#include "support/site.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cctype>
#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The script engine's own built-ins over a count that a page chooses, each of which makes no call back into script
// for as long as it runs: every one of them ends at the timeout.
namespace mavo::test {
namespace {

using namespace std::chrono_literals;

/// Short of the point at which a verb gives up on an engine that does not stop, five seconds past the timeout: ending
/// before it shows that the built-in itself came back to the interrupt. Counted on the process's processor, which a
/// loaded machine shares out; a sanitizer's build may still take seconds of its own to make and free the input.
constexpr std::chrono::milliseconds STOPPED_BY_ITSELF = UNDER_SANITIZER ? 5s : 3s;
/// Half a second past the timeout, for the built-ins whose input is quick to make, unless a sanitizer's build slows
/// making and freeing it.
constexpr std::chrono::milliseconds STOPPED_AT_ONCE = UNDER_SANITIZER ? STOPPED_BY_ITSELF : 1s + PAST_THE_TIMEOUT;

/// Each runs for minutes or for ever, unless the built-in polls. The long strings and typed arrays take a tenth of
/// the timeout to build and stay within the engine's memory.
constexpr const char* RUNAWAY_BUILTINS[] = {
    // Array-likes of the greatest length, every element absent.
    "Array.prototype.indexOf.call({length: 2 ** 53 - 1}, 1)",
    "Array.prototype.lastIndexOf.call({length: 2 ** 53 - 1}, 1)",
    "Array.prototype.includes.call({length: 2 ** 53 - 1}, 1)",
    "Array.prototype.join.call({length: 2 ** 53 - 1})",
    "Array.prototype.toLocaleString.call({length: 2 ** 53 - 1})",
    "[].concat({length: 2 ** 53 - 1, [Symbol.isConcatSpreadable]: true})",
    "Array.prototype.copyWithin.call({length: 2 ** 53 - 1}, 1, 0)",
    "Array.prototype.shift.call({length: 2 ** 53 - 1})",
    "Array.prototype.unshift.call({length: 2 ** 53 - 2}, 0)",
    "Array.prototype.flat.call({length: 2 ** 53 - 1})",
    // Arrays of holes, whose callbacks never run.
    "const a = []; a.length = 2 ** 32 - 1; a.indexOf(1)",
    "const a = []; a.length = 2 ** 32 - 1; a.toString()",
    "const a = []; a.length = 2 ** 32 - 1; a.sort()",
    "const a = []; a.length = 2 ** 32 - 1; a.reverse()",
    "const a = []; a.length = 2 ** 32 - 1; a.splice(0, 1)",
    "Array(2 ** 32 - 1).every(() => false)",
    "Array(2 ** 32 - 1).reduceRight(() => 0, 0)",
    // Arrays nested in each other, walked 2 ** 60 times.
    "let x = []; for (let i = 0; i < 60; i++) x = [x, x]; x.flat(Infinity)",
    // Typed arrays filled or sorted element by element. Only their length is returned: writing the whole array as
    // the result would come back to the interrupt in the built-in's place.
    "new Uint8Array({length: 2e8}).length",
    "new Uint8Array(6e7).join()",
    "Array.prototype.fill.call(new Uint8Array(2e8), 1).length",
    "const a = new Int32Array(5e7); for (let i = 0; i < a.length; i += 16) a.fill(i * 2654435761, i, i + 16); "
    "a.sort().length",
    // A million comparisons of strings that differ in their last code unit.
    "const s = 'a'.repeat(2 ** 24), t = s.slice(1) + 'b'; Array(1e6).fill(s).indexOf(t)",
    "const s = 'a'.repeat(2 ** 24), t = s.slice(1) + 'b'; Array(1e6).fill(s).lastIndexOf(t)",
    "const s = 'a'.repeat(2 ** 24), t = s.slice(1) + 'b'; Array(1e6).fill(s).includes(t)",
    "const s = 'a'.repeat(2 ** 24), a = Array(1e6).fill(s); a[0] = s.slice(1) + 'b'; a.sort()",
    // Searches for a long string that is almost everywhere.
    "const s = 'a'.repeat(2 ** 24); s.indexOf(s.slice(2 ** 23) + 'b')",
    "const s = 'a'.repeat(2 ** 24); s.lastIndexOf(s.slice(2 ** 23) + 'b')",
    "const s = 'a'.repeat(2 ** 24); s.includes(s.slice(2 ** 23) + 'b')",
    "const s = 'a'.repeat(2 ** 24); s.split(s.slice(2 ** 23) + 'b')",
    "const s = 'a'.repeat(2 ** 24); s.replaceAll(s.slice(2 ** 23) + 'b', '')",
    // Empty matches at every place of a long string.
    "'a'.repeat(2 ** 26).replaceAll('', '').length",
    "'a'.repeat(2 ** 26).replace(/(?:)/g, '').length",
    // The decimal digits of the largest BigInt.
    "(2n ** 1000000n - 1n).toString()",
};

/// The same for the compilers and the text built-ins, whose input takes a tenth of the timeout to make.
constexpr const char* RUNAWAY_COMPILERS_AND_TEXT[] = {
    // Source whose compiling takes as long as a page makes it: many tokens, many names in one scope.
    "Function('x;'.repeat(5e7))",
    "eval('x;'.repeat(3.2e7))",
    "Function('let a' + Array.from({length: 5e5}, (_, i) => i).join(';let a'))",
    // Patterns whose compiling merges each character into a class, moves the code of every alternative before
    // the next, or looks for a group named later at each reference to it.
    "new RegExp('[' + Array.from({length: 1e5}, (_, i) => String.fromCharCode(0x1000 + 2 * (i % 25000))).join('') + "
    "']', 'v')",
    "new RegExp('[' + Array.from({length: 6e4}, (_, i) => String.fromCodePoint(0x10000 + 2 * i)).join('') + ']', 'u')",
    "new RegExp(Array.from({length: 3e5}, (_, i) => 'a' + i).join('|'))",
    "new RegExp('\\\\k<a>'.repeat(1e6) + '(?<a>x)')",
    // Normalising a long run of combining marks, sorted by insertion, and a long text; case mapping; JSON.
    "('a' + '\\u0301\\u0316'.repeat(3e5)).normalize('NFD').length",
    "'\\u0151'.repeat(1e7).normalize('NFC').length",
    "'\\u00e9'.repeat(1.2e8).toUpperCase().length",
    // One key written over and over, so that the parse takes seconds and holds next to nothing.
    "JSON.parse('{' + '\"a\":1,'.repeat(2e7) + '\"a\":1}').a",
};

/// The script stops by its record, within `bound` of its start on its processor, short of the last resort.
void expect_timeout_record(const char* code, std::chrono::milliseconds bound,
                           std::chrono::milliseconds timeout = 1000ms) {
    const Outcome outcome = run_mavo({"eval-js", "--js-timeout", fmt::format("{}ms", timeout.count()), code});
    test::expect_timeout_record(outcome, timeout, bound - timeout, code);
}

TEST(BuiltinInterrupt, EveryBuiltinOverAPageChosenCountEndsAtTheTimeout) {
    for (const char* code : RUNAWAY_BUILTINS)
        expect_timeout_record(code, STOPPED_BY_ITSELF);
    for (const char* code : RUNAWAY_COMPILERS_AND_TEXT)
        expect_timeout_record(code, STOPPED_AT_ONCE);
}

// A function may have 65,535 parameters at most, which its check against each other goes over in about a second: the
// check must stop at a shorter timeout.
TEST(BuiltinInterrupt, TheCheckOfAFunctionsParametersAgainstEachOtherEndsAtTheTimeout) {
    expect_timeout_record("Function(Array.from({length: 65534}, (_, i) => 'a' + i).join(), '\"use strict\"')",
                          UNDER_SANITIZER ? STOPPED_BY_ITSELF : 700ms, 200ms);
}

// A copy of 64 Mi elements into a typed array of another kind converts each one, most of a second on its own: a timeout
// that falls during the first copy must end it there, not at the next statement.
TEST(BuiltinInterrupt, ACopyBetweenTypedArraysOfDifferentKindsEndsAtTheTimeout) {
    const std::pair<const char*, const char*> copies[] = {
        {"var b = new Uint8ClampedArray(2 ** 26);", "b.set(a)"},
        {"var b = new Int8Array(2 ** 26);", "b.set(a)"},
        {"", "new Uint8ClampedArray(a)"},
        {"", "new Int8Array(a)"},
        {"a.constructor = {[Symbol.species]: Int8Array};", "a.slice()"},
    };
    for (const auto& [setup, copy] : copies) {
        std::string code = fmt::format("var a = new Uint8Array(2 ** 26), r; {}\n", setup);
        for (int i = 0; i < 150; ++i)
            code += fmt::format("try {{ r = {} }} catch (e) {{ r = e }}\n", copy);
        expect_timeout_record(code.c_str(), UNDER_SANITIZER ? STOPPED_BY_ITSELF : 100ms + PAST_THE_TIMEOUT, 100ms);
    }
}

TEST(BuiltinInterrupt, TheKeysOfAProxyAreCheckedInLinearTime) {
    // Checked against each other, the keys would take minutes.
    for (const char* code : {
             "const keys = Array.from({length: 3e5}, (_, i) => 'k' + i);"
             "Reflect.ownKeys(new Proxy({}, {ownKeys: () => keys})).length",
             "const keys = Array.from({length: 3e5}, (_, i) => 'k' + i), t = {}; for (const k of keys) t[k] = 1;"
             "Object.preventExtensions(t); Reflect.ownKeys(new Proxy(t, {ownKeys: () => keys})).length",
         }) {
        const Outcome outcome = run_mavo({"eval-js", "--js-timeout", "10s", code});
        EXPECT_EQ(outcome.json()["value"], 300'000) << code << '\n' << outcome;
    }
    // The checks still refuse what they refused.
    for (const char* code : {
             "Reflect.ownKeys(new Proxy({}, {ownKeys: () => ['a', 'b', 'a']}))",
             "Reflect.ownKeys(new Proxy(Object.preventExtensions({a: 1}), {ownKeys: () => ['a', 'b']}))",
             "Reflect.ownKeys(new Proxy(Object.preventExtensions({a: 1, b: 2}), {ownKeys: () => ['a']}))",
         }) {
        const Outcome outcome = run_mavo({"eval-js", code});
        EXPECT_EQ(outcome.json()["error"]["kind"], "exception") << code << '\n' << outcome;
        EXPECT_THAT(outcome.json()["error"]["message"].get<std::string>(), testing::StartsWith("proxy: ")) << code;
    }
}

TEST(BuiltinOutOfMemory, EveryBuiltinThatRunsOutOfMemoryGivesTheEnginesError) {
    for (const char* code : {
             "'\\uAC00'.repeat(2 ** 25).normalize('NFD')",
             "'\\u0151'.repeat(2 ** 25).normalize('NFC')",
             "const all = []; for (const m of 'a'.repeat(2 ** 25).matchAll(/a/g)) all.push(m)",
             "'a'.repeat(2 ** 25).match(/a/g)",
             "new RegExp('a'.repeat(8e7))",
         }) {
        // Caught, to tell the engine's error from another of the same message.
        const std::string caught = fmt::format("(() => {{ try {{ {} }} catch (e) {{ return String(e) }} }})()", code);
        // A sanitizer's build takes half a minute to fill the heap with 33 million matches.
        const Outcome outcome = run_mavo({"eval-js", "--js-timeout", UNDER_SANITIZER ? "120s" : "20s", caught});
        EXPECT_EQ(outcome.json()["value"], "InternalError: out of memory") << code << '\n' << outcome;
    }
}

/// Straight-line code: one statement repeated, with no loop or call around it, whose single operation goes over
/// operands as large as the memory limit allows. Each family crosses its forms with its operand kinds, so that a form
/// or a kind added to a list is a row without writing one. In a form, `{a}` and `{b}` are its operands, which the
/// family's kinds make, each kind a line of setup that defines `a` or `b` and, if need be, an expression of it; `{i}`
/// is the statement's number.
struct OperandKind {
    const char* name;
    const char* setup;
    /// What the form's `{a}` or `{b}` stands for, when it is not the name itself.
    const char* expression = nullptr;
};

struct StraightLineFamily {
    const char* name;
    std::vector<const char*> forms;
    std::vector<OperandKind> left;
    std::vector<OperandKind> right;
    /// Statements in a row: enough for several seconds of work without the polls.
    int repetitions;
    /// Setup that every row of the family shares, before that of its operands.
    const char* setup = "";
};

// Strings of 64 MiB, flat or ropes of two halves; the left and right operands are built apart, so that no comparison
// stops at a shared pointer.
const std::vector<OperandKind> LONG_STRINGS_A = {
    {"flat", "var a = 'a'.repeat(2 ** 26);"},
    {"rope", "var a = 'a'.repeat(2 ** 25) + 'a'.repeat(2 ** 25);"},
};
const std::vector<OperandKind> LONG_STRINGS_B = {
    {"flat", "var b = 'a'.repeat(2 ** 26);"},
    {"rope", "var b = 'a'.repeat(2 ** 25) + 'a'.repeat(2 ** 25);"},
};
const std::vector<OperandKind> NOTHING = {{"", ""}};

std::vector<StraightLineFamily> straight_line_families() {
    return {
        {"comparison",
         {"r = {a} < {b};", "r = {a} <= {b};", "r = {a} > {b};", "r = {a} >= {b};", "r = {a} == {b};",
          "r = {a} != {b};", "r = {a} === {b};", "r = {a} !== {b};"},
         LONG_STRINGS_A,
         LONG_STRINGS_B,
         2000},
        // A fresh key of 48 MiB, made a property key: copied, hashed and looked up.
        {"key",
         {"r = o[{a}];", "r = {a} in o;", "r = delete o[{a}];", "r = {[{a}]: 0};", "r = o?.[{a}];",
          "({[{a}]: r} = o);"},
         {{"rope", "var a = 'k'.repeat(3 * 2 ** 24);", "(a + {i})"},
          {"template", "var a = 'k'.repeat(3 * 2 ** 24);", "`${a}{i}`"}},
         NOTHING,
         300,
         "var o = {};"},
        // Copies of two strings of 32 MiB into one. (A template literal of strings of two widths, like a sum of long
        // strings, is a rope, which copies nothing until it is read.)
        {"copy",
         {"r = `${{a}}${{b}}`;", "r = `<${{a}}|${{b}}>`;", "r = `${{a}}${{a}}`;"},
         {{"flat", "var a = 'a'.repeat(2 ** 25);"}},
         {{"flat", "var b = 'b'.repeat(2 ** 25);"}},
         2000},
        // 32 MiB of digits, or of white space, read as a number: what follows the poll (the copies and the
        // conversion) is a few tenths of a second under load.
        {"number",
         {"r = +{a};", "r = {a} * 1;", "r = {a} - 0;", "r = {a} | 0;", "r = {a} == 1;", "r = {a} < 1;"},
         {{"flat", "var a = '1'.repeat(2 ** 25);"},
          {"rope", "var a = '1'.repeat(2 ** 24) + '1'.repeat(2 ** 24);"},
          {"white space", "var a = ' '.repeat(2 ** 25);"},
          {"white space rope", "var a = ' '.repeat(2 ** 24) + '\\u2028'.repeat(2 ** 23);"}},
         NOTHING,
         200},
        // Products, quotients and powers of BigInts of half a million bits, of either sign, as large as the product
        // may be.
        {"bigint",
         {"r = {a} * {b};", "r = c / {b};", "r = c % {b};", "r = {b} ** 2n;"},
         {{"positive", "var a = 2n ** 500000n - 12345n;"}, {"negative", "var a = 12345n - 2n ** 500000n;"}},
         {{"positive", "var b = 2n ** 499999n - 6789n;"}, {"negative", "var b = 6789n - 2n ** 499999n;"}},
         300,
         "var c = (2n ** 500000n - 12345n) ** 2n;"},
        // A BigInt compared with a string of 300,000 digits, which is made a BigInt first.
        {"bigint and string",
         {"r = {a} < {b};", "r = {a} <= {b};", "r = {a} > {b};", "r = {a} >= {b};", "r = {a} == {b};",
          "r = {a} != {b};"},
         {{"", "var a = 1n;"}},
         {{"flat", "var b = '7'.repeat(300000);"}, {"rope", "var b = '7'.repeat(150000) + '7'.repeat(150000);"}},
         100},
        // Reads, writes and tests of a property through a chain of prototypes that lacks it: 500,000 objects, or
        // 300,000 arrays.
        {"prototype chain",
         {"r = {a}.x{i};", "r = {a}['x{i}'];", "r = 'x{i}' in {a};", "{a}.x{i} = 1;", "r = typeof {a}.x{i};",
          "r = {a}?.x{i};", "({x{i}: r} = {a});", "r = {a} instanceof F;", "with ({a}) r = typeof x{i};",
          "r = {__proto__: {a}};"},
         {{"objects", "var a = {}; for (let i = 0; i < 5e5; i++) a = Object.create(a);"},
          // Each array given the next as its prototype while that one has none, so that no check for a cycle walks
          // the chain made so far.
          {"arrays",
           "var l = Array.from({length: 3e5}, () => Object.setPrototypeOf([], null));"
           "for (let i = 0; i + 1 < l.length; i++) Object.setPrototypeOf(l[i], l[i + 1]); var a = l[0]; l = null;"}},
         NOTHING,
         3000,
         "function F() {}"},
        // A global read through the global object's chain.
        {"global chain",
         {"r = typeof x{i};"},
         {{"objects",
           "var a = {}; for (let i = 0; i < 3e5; i++) a = Object.create(a); Object.setPrototypeOf(globalThis, a);"}},
         NOTHING,
         3000},
        // Spreads of an array of 4 million elements.
        {"array spread",
         {"r = [...{a}];", "r = [0, ...{a}];", "r = [...{a}, 0];"},
         {{"numbers", "var a = Array(4e6).fill(0);"}, {"objects", "var a = Array(4e6).fill({});"}},
         NOTHING,
         100},
        // Built-ins that copy or move a fast array of 4 million elements, or list 500,000 names, each one call.
        {"array copy",
         {"r = {a}.toReversed();", "r = {a}.with(0, 1);", "r = {a}.toSpliced(0, 1);", "r = {a}.slice();",
          "r = Array.prototype.concat.call({a});", "{a}.reverse();", "{a}.copyWithin(0, 1);",
          "{a}.shift(); {a}.push(0);", "{a}.unshift(1); {a}.pop();"},
         {{"numbers", "var a = Array(4e6).fill(0);"}, {"objects", "var a = Array(4e6).fill({});"}},
         NOTHING,
         // A reversal in place takes a few milliseconds on a fast machine.
         1000},
        {"name listing",
         {"r = Object.keys({a});", "r = Object.values({a});", "r = Object.getOwnPropertyNames({a});"},
         {{"named", "var a = {}; for (let i = 0; i < 5e5; i++) a['k' + i] = i;"},
          {"numbered", "var a = {}; for (let i = 5e5; i > 0; i--) a[i] = i;"}},
         NOTHING,
         300},
        // Copies and enumerations of 500,000 properties, named or numbered.
        {"object spread",
         {"r = {...{a}};", "({...r} = {a});", "r = {x: 0, ...{a}};", "for (r in {a}) break;"},
         {{"named", "var a = {}; for (let i = 0; i < 5e5; i++) a['k' + i] = i;"},
          {"numbered", "var a = {}; for (let i = 5e5; i > 0; i--) a[i] = i;"}},
         NOTHING,
         100},
    };
}

/// `text` with each `{name}` in it replaced by `value`.
std::string replaced(std::string_view text, std::string_view name, std::string_view value) {
    const std::string field = fmt::format("{{{}}}", name);
    std::string out;
    for (size_t at = 0; at < text.size();) {
        if (text.substr(at, field.size()) == field) {
            out += value;
            at += field.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

struct StraightLineRow {
    std::string name;
    std::string code;
};

/// What a listing of the tests and a failure show of a row, in place of its bytes.
void PrintTo(const StraightLineRow& row, std::ostream* out) {
    *out << row.name;
}

std::vector<StraightLineRow> straight_line_rows() {
    std::vector<StraightLineRow> rows;
    for (const StraightLineFamily& family : straight_line_families())
        for (const char* form : family.forms)
            for (const OperandKind& left : family.left)
                for (const OperandKind& right : family.right) {
                    std::string code = fmt::format("var r; {} {} {}\n", family.setup, left.setup, right.setup);
                    const std::string statement = replaced(replaced(form, "a", left.expression ? left.expression : "a"),
                                                           "b", right.expression ? right.expression : "b");
                    for (int i = 0; i < family.repetitions; ++i)
                        code += replaced(statement, "i", std::to_string(i)) + '\n';
                    // Nothing to write as the result, should the statements all run.
                    code += "0;\n";
                    std::string name = fmt::format("{} {} {} {}", family.name, form, left.name, right.name);
                    rows.push_back({std::move(name), std::move(code)});
                }
    return rows;
}

class StraightLine : public testing::TestWithParam<StraightLineRow> {};

TEST_P(StraightLine, EndsAtTheTimeout) {
    expect_timeout_record(GetParam().code.c_str(), STOPPED_AT_ONCE);
}

std::string straight_line_test_name(const testing::TestParamInfo<StraightLineRow>& info) {
    std::string name = fmt::format("{}_", info.index);
    for (const char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(BuiltinInterrupt, StraightLine, testing::ValuesIn(straight_line_rows()),
                         straight_line_test_name);

TEST(BuiltinInterrupt, APageWhoseScriptRunsABuiltinForEverEndsItsLoadAtTheTimeout) {
    Site site;
    int page = 0;
    for (const char* code : {
             "Array.prototype.indexOf.call({length: 2 ** 53 - 1}, 1)",
             "const a = []; a.length = 2 ** 32 - 1; a.sort()",
             "[].concat({length: 2 ** 53 - 1, [Symbol.isConcatSpreadable]: true})",
             "Array(2 ** 32 - 1).every(() => false)",
         }) {
        const std::string url =
            site.page(fmt::format("/p{}.html", ++page), fmt::format("<p>x</p><script>{}</script>", code));
        const Outcome outcome = run_mavo({"eval-dom", "--js-timeout", "1s", url, "1"});
        EXPECT_LT(on_its_processor(std::chrono::duration_cast<std::chrono::milliseconds>(outcome.wall), outcome),
                  STOPPED_BY_ITSELF)
            << code;
        EXPECT_EQ(outcome.status, 1) << code;
        EXPECT_EQ(outcome.json()["error"]["kind"], "timeout") << code << '\n' << outcome;
        EXPECT_EQ(outcome.json()["error"]["timeout_ms"], 1000) << code;
        EXPECT_EQ(outcome.json()["url"], url) << code;
    }
}

} // namespace
} // namespace mavo::test
