#include "engine/engine_state.h"
#include "engine/engine_thread.h"
#include "engine/js_engine.h"
#include "js/function.h"
#include "js/memory_charge.h"

#include <gmock/gmock.h>

#include <sys/resource.h>

#include <atomic>
#include <thread>

namespace mavo::engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// However busy the machine, a thread at the lowest priority gets this long to come back and free its engine.
constexpr auto LONGEST_WAIT = 60s;

/// What page code that was given up on saw of itself once its engine's thread had been left behind.
struct Seen {
    std::atomic<bool> woke = false;
    std::atomic<int> nice = 0;
    /// Whether it could still take 32 MiB more, once awake.
    std::atomic<bool> took_more = true;
    std::atomic<bool> engine_freed = false;
};

/// Page code that holds `held` bytes in a string and then, in a call that never looks at the interrupt, sleeps
/// through its deadline and the grace after it, and then tries to take 32 MiB more.
void run_page_that_overstays(Seen& seen, size_t held) {
    struct Freed {
        Seen& seen;
        ~Freed() { seen.engine_freed = true; }
    };
    // Goes after the engine, on the same thread, or never.
    const Freed freed{seen};
    JsEngine engine = JsEngine::create().value();
    js::Runtime& runtime = engine.state().runtime;
    // Made before the deadline is set, which then comes to the engine at its next polling point, in the call below.
    ASSERT_TRUE(engine.eval(fmt::format("globalThis.held = 'x'.repeat({}); 0", held)));
    const auto deadline = Clock::now() + 50ms;
    ASSERT_TRUE(runtime.global().define("overstay",
                                        runtime
                                            .make([&seen, &runtime, deadline] {
                                                // Well after the deadline and its grace, when the owner has long gone
                                                // on.
                                                std::this_thread::sleep_until(deadline + LAST_RESORT_GRACE + 1500ms);
                                                seen.nice = getpriority(PRIO_PROCESS, 0);
                                                seen.took_more = js::MemoryCharge::of(runtime, 32 << 20).has_value();
                                                seen.woke = true;
                                            })
                                            .value()));
    engine.set_deadline(deadline);
    (void)engine.eval("overstay()");
    ADD_FAILURE() << "the work went on after it was given up on";
}

bool wait_for(const std::function<bool()>& done) {
    for (const auto until = Clock::now() + LONGEST_WAIT; !done() && Clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    return done();
}

TEST(EngineThreads, FreeAnEngineGivenUpOnWhereItsPageCodeComesBack) {
    constexpr size_t HELD = 64 << 20;
    EXPECT_EQ(memory_left_behind(), 0u);
    Seen seen;
    auto thread = EngineThread::start("left-behind").value();
    EXPECT_FALSE(thread.run([&] { run_page_that_overstays(seen, HELD); }));
    EXPECT_TRUE(thread.left_behind());
    EXPECT_FALSE(thread.run([] { ADD_FAILURE() << "a thread left behind took more work"; }));
    // What its engine holds is counted until the thread frees it, by the engine's own measure.
    EXPECT_GE(memory_left_behind(), HELD);
    EXPECT_LT(memory_left_behind(), HELD + (16 << 20));
    EXPECT_FALSE(seen.woke);
    {
        const EngineThread let_go = std::move(thread);
    }

    EXPECT_TRUE(wait_for([] { return memory_left_behind() == 0; }));
    EXPECT_TRUE(seen.woke);
    EXPECT_TRUE(seen.engine_freed);
    EXPECT_EQ(seen.nice, 19);
    EXPECT_FALSE(seen.took_more) << "an engine given up on took more memory";
}

TEST(EngineThreads, FreeWhatIsLeftToThemOnTheirOwnThread) {
    using FreedOn = std::atomic<std::thread::id>;
    struct Kept {
        explicit Kept(FreedOn* on) : freed_on(on) {}
        Kept(Kept&& other) noexcept : freed_on(std::exchange(other.freed_on, nullptr)) {}
        ~Kept() {
            if (freed_on)
                freed_on->store(std::this_thread::get_id());
        }
        FreedOn* freed_on;
    };
    Seen seen;
    std::thread::id engine_thread;
    FreedOn freed_on;

    auto thread = EngineThread::start("left-behind").value();
    EXPECT_FALSE(thread.run([&] {
        engine_thread = std::this_thread::get_id();
        run_page_that_overstays(seen, 1 << 20);
    }));
    thread.leave_behind(Kept(&freed_on));
    // What was left is freed once the work has been unwound, its engine with it.
    EXPECT_TRUE(wait_for([&] { return freed_on.load() != std::thread::id(); }));
    EXPECT_TRUE(seen.engine_freed);
    EXPECT_EQ(freed_on.load(), engine_thread);
}

} // namespace
} // namespace mavo::engine
