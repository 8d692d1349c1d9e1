#include "base/json.h"
#include "base/url.h"
#include "engine/js_engine.h"
#include "net/fetch_engine.h"
#include "support/deadline.h"
#include "support/process.h"
#include "support/site.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Each function that the global object reaches, of the language and, through a page, of the platform, called in each
// of several layouts over each kind of long operand that the memory limit allows. A call that takes a while, repeated
// in straight-line code (no loop, no function of the page's), ends at the timeout: a function or an operand kind added
// later is a row at once.
namespace mavo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// Each function once, with the expression that reaches it from the global object and that of the object holding it.
/// Accessors count by their getter and setter; a symbol's key only where the symbol is a well-known one. A prototype
/// that no name reaches, such as the one that every typed array's class inherits its methods from, is reached as the
/// prototype of an object that a name reaches, once the names have reached all they can.
constexpr const char* LIST_FUNCTIONS = R"js(
(() => {
    const seen = new Set([globalThis]), found = [], queue = [['globalThis', globalThis]], unnamed = [];
    const wellKnown = new Map(Object.getOwnPropertyNames(Symbol).filter(n => typeof Symbol[n] === 'symbol')
                                  .map(n => [Symbol[n], `Symbol.${n}`]));
    while (queue.length > 0 || unnamed.length > 0) {
        if (queue.length === 0) {
            const [path, proto] = unnamed.shift();
            if (!seen.has(proto)) {
                seen.add(proto);
                queue.push([path, proto]);
            }
            continue;
        }
        const [path, holder] = queue.shift();
        let proto = null;
        try { proto = Object.getPrototypeOf(holder); } catch {}
        if (proto !== null)
            unnamed.push([`Object.getPrototypeOf(${path})`, proto]);
        for (const key of Reflect.ownKeys(holder)) {
            const name = typeof key === 'string' ? JSON.stringify(key) : wellKnown.get(key);
            if (name === undefined)
                continue;
            let d;
            try { d = Object.getOwnPropertyDescriptor(holder, key); } catch { continue; }
            if (!d)
                continue;
            const reached = 'value' in d ? [[`${path}[${name}]`, d.value]]
                : [[`Object.getOwnPropertyDescriptor(${path}, ${name}).get`, d.get],
                   [`Object.getOwnPropertyDescriptor(${path}, ${name}).set`, d.set]];
            for (const [where, value] of reached) {
                if ((typeof value !== 'object' && typeof value !== 'function') || value === null || seen.has(value))
                    continue;
                seen.add(value);
                if (typeof value === 'function')
                    found.push([where, path]);
                queue.push([where, value]);
            }
        }
    }
    return found;
})()
)js";

/// What a row is made of: the operand `a`, built by `setup` with no more memory than the engine's limit allows.
/// `intact` tells whether a call left it as it was; where not, it is built again before the next. A method of the
/// class of `receiver`, where there is one, is called on it, in place of what the class's constructor makes, so that
/// it can take the whole operand.
struct OperandKind {
    const char* name;
    const char* setup;
    const char* intact = "true";
    const char* receiver = "undefined";
};

const std::vector<OperandKind> OPERANDS = {
    {"letters", "var a = 'a'.repeat(2 ** 26);"},
    {"digits", "var a = '1'.repeat(2 ** 26);"},
    {"white space", "var a = ' '.repeat(2 ** 26);"},
    {"two-byte", "var a = '\\u0101'.repeat(2 ** 25);"},
    {"rope", "var a = 'a'.repeat(2 ** 25) + '\\u0101'.repeat(2 ** 24);"},
    {"dense array", "var a = Array.from({length: 4e6}, (_, i) => i);",
     "Array.isArray(a) && a.length === 4e6 && Object.isExtensible(a) && a[1] === 1"},
    {"holey array", "var a = Array(4e6); a[0] = 0;",
     "Array.isArray(a) && a.length === 4e6 && Object.isExtensible(a) && a[0] === 0"},
    {"object array", "var a = Array(4e6).fill({});",
     "Array.isArray(a) && a.length === 4e6 && Object.isExtensible(a) && typeof a[1] === 'object'"},
    // As many elements as the strings have code units: a copy into a typed array of another kind converts each.
    {"byte typed array", "var a = new Uint8Array(2 ** 26);", "a.length === 2 ** 26 && Object.isExtensible(a)",
     "new Uint8ClampedArray(a.length)"},
    {"object", "var a = {}; for (let i = 0; i < 5e5; i++) a['k' + i] = i;",
     "Object.isExtensible(a) && a.k0 === 0 && a.k499999 === 499999"},
    {"prototype chain",
     "var a = {}; for (let i = 0; i < 1e6; i++) a = Object.create(a); var a_next = Object.getPrototypeOf(a);",
     "Object.isExtensible(a) && Object.getPrototypeOf(a) === a_next"},
    {"regular expression", "var a = new RegExp('(?:a|b)'.repeat(2 ** 20), 'g');", "a.lastIndex === 0"},
};

struct Layout {
    const char* name;
    const char* call;
    /// The layout whose row, where the call was long in it, stands for this layout's too.
    const char* same_as = nullptr;
};

// `f` is the function, `t` an object of the kind that holds it (made by its constructor where it has one). A plain
// call does what the call with `t` as `this` does, unless `this` matters to `f`.
const std::vector<Layout> LAYOUTS = {
    {"method of the operand", "f.call(a)"},
    {"first argument", "f.call(t, a)"},
    {.name = "called plainly", .call = "f(a)", .same_as = "first argument"},
    {"second argument", "f.call(t, 0, a)"},
    {"third argument", "f.call(t, 0, 0, a)"},
    {"constructor", "new f(a)"},
};

constexpr const char* PAGE = "<!doctype html><title>t</title><p>x</p>";

/// Page code whose call takes this long, or more, is a row.
constexpr auto LONG_CALL = 5ms;
/// Each row is its call this many times, one statement after the other.
constexpr int STATEMENTS = 150;
constexpr auto TIMEOUT = 1000ms;
/// The rows of one operand kind run this many at a time; the kinds run side by side as tests of their own.
constexpr size_t WORKERS = 3;

struct Row {
    std::string name;
    std::string code;
};

/// `f` and `t`, once the operand is there. A method's `t` is the operand's receiver where that is of its class, or else
/// is made by its class's constructor, or else is the first of the page's own objects that is of its class, so that
/// the methods of the DOM run on its nodes.
std::string reach_of(const std::string& path, const std::string& holder, const OperandKind& operand) {
    constexpr std::string_view prototype = "[\"prototype\"]";
    std::string made = holder;
    if (holder.ends_with(prototype)) {
        made = fmt::format(R"js((() => {{
    const C = {};
    const receiver = {};
    if (receiver instanceof C)
        return receiver;
    try {{ return new C(); }} catch {{}}
    const own = [document.querySelector('p'), document.body, document.documentElement, document, window, location,
                 navigator, history, document.createTextNode('x'), document.createComment('x'),
                 document.createDocumentFragment()];
    return own.find(o => o instanceof C) ?? C.prototype;
}})())js",
                           holder.substr(0, holder.size() - prototype.size()), operand.receiver);
    }
    return fmt::format("var r, f = {}, t = {};\n", path, made);
}

std::string statement(const Layout& layout) {
    return fmt::format("try {{ r = {}; }} catch (e) {{}}\n", layout.call);
}

using Functions = std::vector<std::pair<std::string, std::string>>;

/// The rows over one operand kind: each function in each layout, its call timed once in an engine of this process. An
/// engine whose calls left it unable to run more, such as with millions of jobs queued, is replaced.
std::vector<Row> rows_over(const std::function<engine::JsEngine()>& make, const Functions& functions,
                           const OperandKind& operand) {
    std::vector<Row> rows;
    std::optional<engine::JsEngine> engine;
    const auto build = [&] {
        engine.reset();
        engine.emplace(make());
        const auto built = engine->eval(fmt::format("{} 0", operand.setup));
        EXPECT_TRUE(built) << operand.name << ": " << (built ? "" : built.error().message);
    };
    build();
    for (const auto& [path, holder] : functions) {
        const std::string reach = reach_of(path, holder, operand);
        const std::string setup = fmt::format("{}\n{}", operand.setup, reach);
        engine->set_deadline(Clock::now() + 1s);
        // What the executable lists, the engine of the first pass has too.
        const auto reached = engine->eval(reach);
        EXPECT_TRUE(reached) << path << ": " << (reached ? "" : reached.error().message);
        if (!reached)
            continue;
        std::vector<std::string_view> long_in;
        for (const Layout& layout : LAYOUTS) {
            engine->set_deadline(Clock::now() + 200ms);
            const auto start = Clock::now();
            const auto called = engine->eval(statement(layout) + "r = undefined; 0");
            const auto took = Clock::now() - start;
            engine->set_deadline(Clock::now() + 10s);
            if (took >= LONG_CALL)
                long_in.push_back(layout.name);
            if (took >= LONG_CALL && !(layout.same_as && std::ranges::count(long_in, layout.same_as) > 0)) {
                std::string code = setup;
                for (int i = 0; i < STATEMENTS; ++i)
                    code += statement(layout);
                code += "0;\n";
                rows.push_back(
                    {fmt::format("{} as the {}, over {}", path, layout.name, operand.name), std::move(code)});
            }
            const bool broken = !called && called.error().kind == engine::JsEvalError::Kind::Engine;
            const auto intact = broken ? std::nullopt : std::optional(engine->eval(operand.intact));
            if (!intact || !*intact || (*intact)->value != true) {
                build();
                engine->set_deadline(Clock::now() + 1s);
                (void)engine->eval(reach);
            }
        }
    }
    return rows;
}

/// What `outcome` listed with LIST_FUNCTIONS.
Functions listed(const Outcome& outcome) {
    Functions functions;
    EXPECT_EQ(outcome.status, 0) << outcome;
    for (const Json& pair : outcome.json().value("value", Json::array()))
        functions.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    return functions;
}

/// Each operand kind is a test of its own, so that the kinds run side by side and each stays within its time.
class GlobalFunctions : public testing::TestWithParam<size_t> {};

TEST_P(GlobalFunctions, EachLongCallRepeatedInStraightLineCodeEndsAtTheTimeout) {
    const OperandKind& operand = OPERANDS[GetParam()];
    const auto start = Clock::now();
    Site site;
    const std::string page = site.page("/page.html", PAGE);
    // Those of the language and of the platform, through a page.
    const Functions functions = listed(run_mavo({"eval-dom", page, LIST_FUNCTIONS}));
    ASSERT_GT(functions.size(), 1000u);

    // First pass: an engine with the page, each call timed once.
    const net::FetchEngine fetcher;
    const auto make = [&] {
        return engine::JsEngine::new_with_fetch(PAGE, Url::parse(page).value(), 0, fetcher, Clock::time_point::max())
            .value();
    };
    const std::vector<Row> rows = rows_over(make, functions, operand);
    const auto timed = Clock::now();

    // Second pass: each row through the executable, a few at a time.
    std::atomic<size_t> next_row = 0;
    {
        std::vector<std::thread> threads;
        for (size_t w = 0; w < WORKERS; ++w)
            threads.emplace_back([&] {
                for (size_t i; (i = next_row++) < rows.size();) {
                    const Row& row = rows[i];
                    const Outcome outcome = run_mavo({"eval-dom", "--js-timeout", "1s", page, row.code});
                    // A value, or an error that the engine's limits raise, such as running out of memory, is an end
                    // too if it comes in time.
                    const auto written = parse_json(outcome.out);
                    if (!written) {
                        ADD_FAILURE() << row.name << '\n' << outcome;
                        continue;
                    }
                    const Json error = written->value("error", Json::object());
                    if (error.value("kind", "") == "timeout") {
                        expect_timeout_record(outcome, TIMEOUT, PAST_THE_TIMEOUT, row.name);
                    } else {
                        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(outcome.wall);
                        EXPECT_LT(on_its_processor(took, outcome), TIMEOUT + PAST_THE_TIMEOUT) << row.name << '\n'
                                                                                               << outcome;
                    }
                }
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    std::printf("over %s: %zu functions; %zu rows, timed in %lld s, run in %lld s\n", operand.name, functions.size(),
                rows.size(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(timed - start).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - timed).count()));
}

INSTANTIATE_TEST_SUITE_P(Operands, GlobalFunctions, testing::Range(size_t{0}, OPERANDS.size()),
                         [](const testing::TestParamInfo<size_t>& kind) {
                             std::string name = OPERANDS[kind.param].name;
                             std::ranges::replace(name, ' ', '_');
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
} // namespace mavo::test
