#pragma once

#include "js/class.h"

#include <gtest/gtest.h>

namespace mavo::js {

/// A fresh runtime. QuickJS asserts on its destruction that no object has leaked.
class ScriptTest : public testing::Test {
protected:
    using Cases = std::initializer_list<std::pair<const char*, const char*>>;

    Value value_of(const std::string& source) { return runtime.evaluate(source, Strictness::Sloppy).value(); }

    /// The value as text, or else the exception.
    std::string show(const Result<Value>& result) {
        return (result ? *result : runtime.take_exception()).to_string_lossy().value();
    }
    std::string run(const std::string& source) { return show(runtime.evaluate(source, Strictness::Sloppy)); }

    void expect_results(Cases cases) {
        for (const auto& [source, expected] : cases)
            EXPECT_EQ(run(source), expected) << source;
    }

    template <class T>
    void expose(const char* name, T value) {
        ASSERT_TRUE(runtime.global().set(name, std::move(value)));
    }

    std::unique_ptr<Runtime> owner = Runtime::create({.memory = 16 << 20}).value();
    Runtime& runtime = *owner;
};

} // namespace mavo::js
