/*
 * Tests event dispatch from C++ against a real script runtime. Each test gets a fresh runtime and
 * engine state from its fixture: one fixture installs the whole environment, the other only the
 * events. The tests build targets, listeners and events in script, then either call the native
 * dispatch functions directly or compare the text that a script ends with.
 */
#include "engine/engine_state.h"
#include "engine/environment.h"
#include "engine/js_engine.h"
#include "js/function.h"
#include "web/events/dispatch.h"
#include "web/events/event.h"
#include "web/events/event_target.h"
#include "web/events/install.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mavo::web {
namespace {

class NativeDispatch : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine::install_environment(state)); }

    js::Value evaluate(const std::string& source) { return runtime.evaluate(source, js::Strictness::Sloppy).value(); }

    // The deadline is fixed at this call, and once it has passed the handler answers true at every
    // poll. Scripts that prepare a test therefore have to run before it.
    void interrupt_after(std::chrono::milliseconds delay) {
        const auto deadline = std::chrono::steady_clock::now() + delay;
        runtime.set_interrupt_handler([deadline] { return std::chrono::steady_clock::now() >= deadline; });
    }

    // The order matters: members are destroyed in reverse, so the state goes before the runtime it
    // refers to.
    std::unique_ptr<js::Runtime> owner = js::Runtime::create().value();
    js::Runtime& runtime = *owner;
    engine::EngineState state{runtime, engine::EngineOptions{}};
};

// The watchdog's error is no listener's exception: nothing may swallow it, and the event must not stay busy.
TEST_F(NativeDispatch, TheInterruptEndsTheDispatchAndLeavesTheEventFree) {
    const js::Value signal = evaluate("var signal = new AbortSignal(); signal");
    const js::Value event = evaluate("new Event('x')");
    bool later_ran = false;
    ASSERT_TRUE(runtime.global().set("later", [&later_ran] { later_ran = true; }));
    // If the empty `catch` could swallow the interrupt, the first listener would return normally
    // and `later` would run, which `later_ran` would show.
    evaluate("signal.addEventListener('x', () => { try { for (;;) {} } catch {} });"
             "signal.addEventListener('x', later);");

    interrupt_after(std::chrono::milliseconds(50));
    EXPECT_FALSE(dispatch_on_listeners(signal, event));
    EXPECT_TRUE(runtime.interrupted());
    EXPECT_FALSE(later_ran);
    EXPECT_TRUE(state.console.empty()) << "the interrupt is not reported as a listener's exception";
    const Event& record = *event.native<Event>();
    EXPECT_FALSE(record.state.dispatching);
    EXPECT_EQ(record.state.phase, EventPhase::None);
    // Takes the interrupt's error off the runtime, so that no exception is left pending when the
    // fixture is torn down.
    runtime.take_exception();
}

TEST_F(NativeDispatch, TheInterruptEndsANodeDispatchToo) {
    evaluate("var map = {}; AbortSignal.prototype.addEventListener.call(Object.assign(new AbortSignal(),"
             "{__listeners: map}), 'x', () => { for (;;) {} }, true);");
    // The path runs from the outermost ancestor to the target. The target has no listeners, and
    // the ancestor's was added with `true` for capture, so the endless loop starts on the way
    // down, before the target is reached.
    const std::vector<EventPathEntry> path = {
        {evaluate("({})"), evaluate("map").as<js::Object>().value()},
        {evaluate("({})"), std::nullopt},
    };
    const js::Value event = evaluate("new MouseEvent('x', {bubbles: true})");

    interrupt_after(std::chrono::milliseconds(50));
    // False means that the result holds an error, not that the event was cancelled.
    EXPECT_FALSE(dispatch_node_event(path, event));
    EXPECT_TRUE(runtime.interrupted());
    const Event& record = *event.native<Event>();
    EXPECT_FALSE(record.state.dispatching);
    EXPECT_EQ(record.state.phase, EventPhase::None);
    runtime.take_exception();
}

TEST_F(NativeDispatch, FindsANodesListenersWithoutMakingAny) {
    // Tells three results apart: the text of an error, `none` when nothing was found without an
    // error, and otherwise the text of the object found.
    const auto lookup = [&](std::string_view key) -> std::string {
        auto map = document_node_listeners_map(runtime, key);
        if (!map)
            return runtime.take_exception().to_string_lossy().value();
        return *map ? (*map)->to_string_lossy().value() : "none";
    };
    EXPECT_EQ(lookup("7"), "none");
    evaluate("var document = {}");
    EXPECT_EQ(lookup("7"), "none");
    // The entry's own `toString` proves that the very object under the key came back. Key 8 holds
    // a number, which has to be an error and not pass for a missing entry.
    evaluate("document.__nodeListeners = {7: {toString: () => 'seven'}, 8: 5}");
    EXPECT_EQ(lookup("7"), "seven");
    EXPECT_EQ(lookup("9"), "none");
    EXPECT_EQ(lookup("8"), "TypeError: Error converting from js 'int' into type 'object'");
    evaluate("document.__nodeListeners = 'x'");
    EXPECT_EQ(lookup("7"), "TypeError: Error converting from js 'string' into type 'object'");
    // The lookups left no key behind on `document` beside the one set by the test itself.
    EXPECT_EQ(evaluate("JSON.stringify(Object.keys(document))").to_string().value(), R"(["__nodeListeners"])");
}

// The class's own methods, as an engine has them before the browser-API script replaces them for page scripts.
class NativeEventTarget : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(install_events(state)); }

    /// The completion value as text, or the text of what was thrown.
    std::string outcome(const std::string& source) {
        auto value = runtime.evaluate(source, js::Strictness::Strict);
        // Taking the exception also clears it, so a row that throws does not disturb the next one
        // in the same runtime.
        const js::Value shown = value ? std::move(*value) : runtime.take_exception();
        return shown.to_string_lossy().value_or("?");
    }

    std::unique_ptr<js::Runtime> owner = js::Runtime::create().value();
    js::Runtime& runtime = *owner;
    engine::EngineState state{runtime, engine::EngineOptions{}};
};

TEST_F(NativeEventTarget, KeepsListenersOnTheInstanceAndDispatchesAtIt) {
    // The rows share one runtime. Those that declare names do so inside a block, which keeps the
    // names out of the global scope and still yields its last expression. The second row shows
    // that a dispatch alone makes no `__listeners`; in the third, the 2 is the at-target phase.
    const std::pair<std::string, std::string> rows[] = {
        {"EventTarget.prototype.addEventListener.call({}, 'x', () => {})",
         "TypeError: Error converting from js 'object' into type 'EventTarget'"},
        {"{ const et = new EventTarget(); [et.dispatchEvent(new Event('x')), '__listeners' in et].join(); }",
         "true,false"},
        {"{ class Bus extends EventTarget {} const bus = new Bus(); const seen = [];"
         "  bus.addEventListener('x', function(e) { seen.push(this === bus, e.target === bus, e.currentTarget === bus,"
         "  e.eventPhase); });"
         "  bus.dispatchEvent(new CustomEvent('x')); [...seen, Object.keys(bus)].join(); }",
         "true,true,true,2,__listeners"},
        {"new EventTarget().dispatchEvent()",
         "TypeError: Error calling function with 0 argument(s) while 1 where expected"},
        {"EventTarget.prototype.dispatchEvent.call(new EventTarget())",
         "TypeError: Error calling function with 0 argument(s) while 1 where expected"},
        {"new EventTarget().dispatchEvent({type: 'x', bubbles: false})",
         "TypeError: dispatchEvent: argument must be an Event or CustomEvent"},
        {"new EventTarget().dispatchEvent(Object.create(Event.prototype))",
         "TypeError: dispatchEvent: argument must be an Event or CustomEvent"},
        {"new EventTarget().addEventListener('x', {handleEvent() {}})",
         "TypeError: Error converting from js 'object' into type 'function'"},
        {"['addEventListener', 'removeEventListener', 'dispatchEvent'].map(n => "
         "EventTarget.prototype[n].length).join()",
         "2,2,1"},
    };
    for (const auto& [source, expected] : rows)
        EXPECT_EQ(outcome(source), expected) << source;
}

} // namespace
} // namespace mavo::web
