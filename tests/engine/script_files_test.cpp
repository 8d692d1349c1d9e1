/*
 * Turns each JavaScript file of a directory into one parameterized test and each case inside it
 * into a run on a fresh engine. The script side offers a runner that lists, starts and polls
 * cases, and the C++ side advances page time between polls until the case reports its result or a
 * limit is reached.
 */
#include "base/file.h"
#include "base/json.h"
#include "engine/js_engine.h"
#include "support/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

// Runs the JavaScript files of tests/engine/scripts, written with tests/web/prelude.js, one engine for each case.
namespace mavo::engine {
namespace {

/// Page time that a waiting case may use up.
constexpr uint64_t MAX_PAGE_TIME_MS = 60'000;
// At 25 ms a step, the 60,000 ms limit leaves a waiting case about 2400 moves.
constexpr uint64_t POLL_MS = 25;
/// Polls that a case may make without page time passing.
constexpr int MAX_IDLE_POLLS = 1000;

std::vector<std::string> script_files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(test::source_path("tests/engine/scripts"))) {
        if (entry.path().extension() == ".js")
            names.push_back(entry.path().stem());
    }
    // A directory is read in no fixed order, so sorting keeps the test order stable.
    std::ranges::sort(names);
    return names;
}

class ScriptFile : public testing::TestWithParam<std::string> {
protected:
    /// A fresh engine with the prelude and the file in it.
    JsEngine start() {
        JsEngine engine = JsEngine::create().value();
        // The prelude must come first, since the case files are written against it.
        for (const std::string& path :
             {std::string("tests/web/prelude.js"), "tests/engine/scripts/" + GetParam() + ".js"}) {
            const auto loaded = engine.eval(test::contents_of(test::source_path(path)));
            EXPECT_TRUE(loaded) << path << ": " << loaded.error().message;
        }
        return engine;
    }

    /// Empty when the case passed.
    std::string run_case(size_t index) {
        JsEngine engine = start();
        auto started = engine.eval_keeping_console(fmt::format("__runner.start({})", index));
        if (!started)
            return started.error().message;
        // Counts all idle polls of a case and is not reset when page time moves.
        int idle_polls = 0;
        while (engine.virtual_now_ms() <= MAX_PAGE_TIME_MS && idle_polls < MAX_IDLE_POLLS) {
            const Json console = web::console_entries_to_json(engine.console_messages());
            // The console is handed over anew at each poll, so evaluation must not clear it in
            // between.
            auto polled = engine.eval_keeping_console(fmt::format("__runner.poll({})", to_compact_json(console)));
            if (!polled)
                return polled.error().message;
            // An object means the case has ended, and without a "failure" entry it passed.
            // Otherwise the answer is a boolean: true asks for another poll at the same page time,
            // false lets timers advance.
            if (polled->is_object())
                return polled->value("failure", "");
            if (polled->get<bool>()) {
                ++idle_polls;
            } else if (auto moved = engine.fire_due_timers(POLL_MS); !moved) {
                return moved.error().message;
            }
        }
        return "the case never finished";
    }
};

TEST_P(ScriptFile, PassesEveryCase) {
    JsEngine engine = start();
    const Json names = engine.eval("__runner.names()").value().value;
    // Without this a file that registers no cases would pass, as the loop would have nothing to
    // run.
    ASSERT_FALSE(names.empty()) << "no case";
    for (size_t index = 0; index < names.size(); ++index)
        EXPECT_EQ(run_case(index), "") << names[index].get<std::string>();
}

// The file name becomes part of the test name, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Engine, ScriptFile, testing::ValuesIn(script_files()),
                         [](const auto& file) { return file.param; });

} // namespace
} // namespace mavo::engine
