/*
 * Installs two native types as script classes and checks from script how their members, errors and
 * prototypes behave. Box holds one script value and exercises the kinds of member a description
 * can declare; Shape is one C++ type behind two script classes, told apart by a tag. The fixture
 * installs both before each test, so the scripts can name Box, Rectangle and Square at once.
 */
#include "script_test.h"

namespace mavo::js {
namespace {

struct Box {
    static constexpr std::string_view CLASS_NAME = "Box";

    static void describe(Class<Box>& c) {
        c.constructor([](Value content) { return Box{std::move(content)}; });
        c.accessor("content", &Box::content, &Box::fill);
        c.method("swap", [](Box& box, Box& other) { std::swap(box.content, other.content); });
        // The pointer parameter lets script pass null, which compares unequal to the receiver.
        c.method("is", [](const Box& box, const Box* other) { return &box == other; });
        for (const int factor : {2, 3}) {
            // The closure outlives the loop, so it copies factor. Content that is no number makes
            // TRY return the conversion's error before the multiplication.
            c.getter(factor == 2 ? "twice" : "thrice",
                     [factor](const Box& box) -> Result<double> { return TRY(box.content.as<double>()) * factor; });
        }
        c.static_method("empty", [](Runtime& runtime) { return Box{runtime.null()}; });
        c.constant("SIDES", 6);
    }

    void fill(Value value) { content = std::move(value); }
    // Shows the collector the held value; without it a box whose content is itself could not be
    // recognised as a cycle.
    void trace(Tracer& trace) const { trace(content); }

    Value content;
};

struct Shape {
    enum : uint32_t { RECTANGLE, SQUARE };
    static constexpr std::string_view CLASS_NAME = "Shape";
    static constexpr std::string_view CLASS_NAMES[] = {"Rectangle", "Square"};

    static void describe(Class<Shape>& c) {
        c.constructor([tag = c.tag()] { return Shape{tag}; });
        c.method("own", &Shape::class_tag);
        // Order counts here: own, declared before this call, refuses a receiver of the other
        // class, while shared lets Rectangle's method take a Square and returns its tag, 1.
        c.share_with({SQUARE});
        c.method("shared", &Shape::class_tag);
    }

    uint32_t class_tag() const { return tag; }

    uint32_t tag;
};

class NativeClasses : public ScriptTest {
    void SetUp() override {
        ASSERT_TRUE(install_class<Box>(runtime));
        ASSERT_TRUE(install_class<Shape>(runtime, Shape::RECTANGLE));
        ASSERT_TRUE(install_class<Shape>(runtime, Shape::SQUARE));
    }
};

TEST_F(NativeClasses, RunTheirMembers) {
    // Variables live on from row to row. Swapping 1 and 2 leaves 2 in a, hence 4 and 6 from the
    // getters.
    expect_results({
        {"var a = new Box(1), b = Box(2); a.swap(b); [a.content, b.content, a.twice, a.thrice]", "2,1,4,6"},
        {"a.content = 'x'; [a.content, a.is(a), a.is(b), a.is(null)]", "x,true,false,false"},
        {"[Box.empty().content === null, Box.SIDES]", "true,6"},
    });
    EXPECT_EQ(show(value_of("a").native<Box>()->content), "x");
    EXPECT_EQ(value_of("new Square()").native<Box>(), nullptr);
}

TEST_F(NativeClasses, GiveMembersFixedAttributes) {
    // Keeps the descriptor fields that are exactly true, so functions under get, set and value
    // drop out and the flags remain.
    run("var flags = (o, k) => Object.entries(Object.getOwnPropertyDescriptor(o, k))"
        "    .filter(([, v]) => v === true).map(([name]) => name)");
    expect_results({
        {"Object.getOwnPropertyNames(Box.prototype)", "swap,is,content,twice,thrice,constructor"},
        {"flags(Box.prototype, 'swap')", "writable,enumerable,configurable"},
        {"flags(Box.prototype, 'content')", ""},
        {"flags(Box.prototype, 'constructor')", "writable,configurable"},
        {"flags(Box, 'prototype')", ""},
        {"[Box.name, flags(Box, 'name'), Object.hasOwn(Box, 'length')]", "Box,configurable,false"},
        {"var {get, set} = Object.getOwnPropertyDescriptor(Box.prototype, 'content'); [get.length, set.length]", "0,1"},
    });
}

TEST_F(NativeClasses, CheckTheCountThenTheReceiverThenTheArguments) {
    // One call can break several rules at once: a receiver of 5 with no argument reports the
    // count, and with one argument reports the receiver.
    expect_results({
        {"Box.prototype.swap.call(5)", "TypeError: Error calling function with 0 argument(s) while 1 where expected"},
        {"Box.prototype.swap.call(5, 'a')", "TypeError: Error converting from js 'int' into type 'Box'"},
        {"new Box(1).swap('a')", "TypeError: Error converting from js 'string' into type 'Box'"},
        {"Object.create(new Box(1)).content", "TypeError: Error converting from js 'object' into type 'Box'"},
        {"new Proxy(new Box(1), {}).content", "TypeError: Error converting from js 'proxy' into type 'Box'"},
        {"Box.prototype.is.call(new Rectangle(), null)",
         "TypeError: Error converting from js 'object' into type 'Box'"},
        {"Rectangle.prototype.own.call(new Square())",
         "TypeError: Error converting from js 'object' into type 'Rectangle'"},
        {"Rectangle.prototype.shared.call(new Square())", "1"},
    });
}

TEST_F(NativeClasses, TakeThePrototypeOfNewTarget) {
    run("var target = prototype => Object.assign(function() {}, {prototype})");
    expect_results({
        {"class Crate extends Box {}; var c = new Crate(4); [c instanceof Crate, c.twice]", "true,8"},
        {"Object.getPrototypeOf(Reflect.construct(Box, [1], target(undefined)))", "null"},
        {"Reflect.construct(Box, [1], target(1))", "TypeError: Error converting from js 'int' into type 'object'"},
    });
}

TEST_F(NativeClasses, LetTheCollectorFreeACycle) {
    // The box holds itself, so clearing the variable does not drop the last reference; the
    // collector has to find the cycle through trace.
    run("var box = new Box(0); box.content = box; var weak = new WeakRef(box); box = null");
    runtime.collect_garbage();
    EXPECT_EQ(run("weak.deref()"), "undefined");
}

} // namespace
} // namespace mavo::js
