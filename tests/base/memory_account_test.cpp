/*
 * Tests the arithmetic by which a memory account decides whether more work fits. An account is
 * built on a callback that measures the process, so a test can feed it made-up figures and change
 * them through a captured counter. Room is the bound less the headroom, what the measure reports
 * as held, the reservations, and draws not yet reported as placed. The tests follow this from
 * single reservations and draws to units that draw on an account, and then to threads that wait
 * for room. Reading control group limits and measuring the real process are checked apart.
 */
#include "base/memory_account.h"
#include "support/paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace mavo::test {
namespace {

constexpr size_t MIB = size_t{1} << 20;

struct GroupCase {
    std::string name;
    /// The lines of /proc/self/cgroup, and each file below sys/fs/cgroup with its first line.
    std::string membership;
    std::vector<std::pair<std::string, std::string>> files;
    // Unset where no limit is to be found.
    std::optional<size_t> limit;
};

TEST(ControlGroup, TakesTheLeastLimitOfTheGroupAndTheGroupsAboveIt) {
    // What version 1 reports for a group without a limit: 2^63 less one page of 4096 bytes. It
    // must be read as no limit and not as a figure.
    const std::string v1_unlimited = "9223372036854771712";
    // Some rows hold a decoy that must not be read: the cpu controller's limit of 1, or the root's
    // 8192 where the membership is empty or climbs out of the mount with `..`.
    const GroupCase cases[] = {
        {"v2, the group's own", "0::/jobs/a\n", {{"jobs/a/memory.max", "536870912"}}, 536870912},
        {"v2, a parent's smaller limit",
         "0::/jobs/a\n",
         {{"jobs/a/memory.max", "536870912"}, {"jobs/memory.max", "268435456"}},
         268435456},
        {"v2, the group's smaller limit",
         "0::/jobs/a\n",
         {{"jobs/a/memory.max", "1048576"}, {"jobs/memory.max", "268435456"}},
         1048576},
        {"v2, max everywhere", "0::/jobs/a\n", {{"jobs/a/memory.max", "max"}, {"jobs/memory.max", "max"}}, {}},
        {"v2, a line feed after the figure", "0::/a\n", {{"a/memory.max", "4096\n"}}, 4096},
        {"v2, the root group", "0::/\n", {{"memory.max", "8192"}}, 8192},
        {"v2, no file at all", "0::/jobs/a\n", {}, {}},
        {"v2, something that is no figure", "0::/a\n", {{"a/memory.max", "lots"}}, {}},
        {"v2 beside v1's controllers",
         "4:memory:/\n0::/a\n",
         {{"unified/a/memory.max", "65536"}, {"memory/memory.limit_in_bytes", v1_unlimited}},
         65536},
        {"v1, the memory controller",
         "9:cpu:/x\n4:memory:/jobs/a\n",
         {{"memory/jobs/a/memory.limit_in_bytes", "1073741824"},
          {"memory/memory.limit_in_bytes", v1_unlimited},
          {"cpu/x/memory.limit_in_bytes", "1"}},
         1073741824},
        {"v1, among other controllers of a hierarchy",
         "3:cpu,memory:/a\n",
         {{"memory/a/memory.limit_in_bytes", "2097152"}},
         2097152},
        {"v1, unlimited", "4:memory:/a\n", {{"memory/a/memory.limit_in_bytes", v1_unlimited}}, {}},
        {"v1 and v2 together, the least",
         "4:memory:/a\n0::/b\n",
         {{"memory/a/memory.limit_in_bytes", "3000000"}, {"unified/b/memory.max", "5000000"}},
         3000000},
        {"a path that leaves the mount", "0::/../../etc\n", {{"memory.max", "8192"}}, {}},
        {"no membership", "", {{"memory.max", "8192"}}, {}},
    };
    // Each row gets a root of its own, so no file of an earlier row can lend it a limit.
    for (const GroupCase& row : cases) {
        const TempDir root;
        root.write("proc/self/cgroup", row.membership);
        for (const auto& [path, line] : row.files)
            root.write("sys/fs/cgroup/" + path, line);
        EXPECT_EQ(control_group_memory_limit(root.path()), row.limit) << row.name;
    }
    EXPECT_EQ(control_group_memory_limit(TempDir().path()), std::nullopt) << "no files";
}

TEST(MemoryAccount, ReservationsAndDrawsShareWhatIsLeftBesideTheHeadroom) {
    const size_t bound = 1024 * MIB;
    // What was drawn is held at once, as engines' memory is once written.
    size_t touched = 0;
    MemoryAccount account([&] { return ProcessMemory{.bound = bound, .held = 100 * MIB + touched}; });
    // The measure is raised before the draw is reported as placed. In the other order there would
    // be a moment when neither side counted the bytes.
    const auto draw = [&](size_t bytes) {
        if (!account.draw(bytes))
            return false;
        touched += bytes;
        account.placed(bytes);
        return true;
    };
    // The process's own 100 MiB and the headroom come off first; the fractions below are parts of
    // what remains. Half reserved and a quarter drawn leave one quarter, so a byte more than that
    // is refused.
    const size_t left = bound - 100 * MIB - MemoryAccount::headroom(bound);
    EXPECT_FALSE(account.reserve(left + 1));
    auto first = account.reserve(left / 2);
    ASSERT_TRUE(first);
    EXPECT_TRUE(draw(left / 4));
    EXPECT_FALSE(account.reserve(left / 4 + 1)) << "the draw counts";
    EXPECT_FALSE(draw(left / 4 + 1)) << "the reservation counts";
    EXPECT_TRUE(draw(left / 4));
    EXPECT_FALSE(draw(1));
    // Both sides have to be told: the account that the draws are over, and the measure that the
    // process no longer holds them.
    account.give_back(left / 2);
    touched = 0;
    EXPECT_FALSE(first->resize(left + 1));
    // resize() takes the new size as a whole, and what the reservation holds already is part of
    // it, so half can grow to everything.
    EXPECT_TRUE(first->resize(left));
    EXPECT_FALSE(account.reserve(1));
    first.reset();
    EXPECT_TRUE(account.reserve(left)) << "everything was given back";
}

TEST(MemoryAccount, AWaitingReservationGetsTheRoomThatAnotherGivesBack) {
    const size_t bound = 1024 * MIB;
    MemoryAccount account([&] { return ProcessMemory{.bound = bound, .held = 0}; });
    const size_t left = bound - MemoryAccount::headroom(bound);
    // Alone, what never fits is refused at once, with or without a deadline.
    EXPECT_FALSE(account.reserve_waiting(left + 1, std::nullopt));
    auto held = account.reserve(left);
    ASSERT_TRUE(held);
    EXPECT_FALSE(account.reserve_waiting(1, MemoryAccount::Clock::now())) << "the deadline has passed";

    // The release may come before or during the wait. In the first case the room is simply there,
    // in the second the waiting call has to notice it.
    std::thread giver([&] { held.reset(); });
    const auto got = account.reserve_waiting(left, std::nullopt);
    giver.join();
    EXPECT_TRUE(got);
}

TEST(MemoryAccount, WhatTheAllocatorHoldsFreeIsRoomForBlocksThatFitInIt) {
    const size_t bound = 1024 * MIB;
    // 900 MiB mapped, of which 500 MiB free in runs of up to 16 MiB.
    MemoryAccount account([&] {
        return ProcessMemory{.bound = bound, .held = 900 * MIB, .reusable = 500 * MIB, .reusable_run = 16 * MIB};
    });
    // Of the 900 MiB mapped, 500 are free within the allocator, so only 400 count against small
    // blocks.
    const size_t left = bound - 400 * MIB - MemoryAccount::headroom(bound);
    EXPECT_FALSE(account.reserve(left + 1));
    auto pieces = account.reserve(left / 2);
    ASSERT_TRUE(pieces) << "work in small blocks goes where the allocator holds free runs";
    // A large block cannot use those free runs, so its room is what lies beyond all 900 MiB. The
    // second argument of reserve() is the size of the largest single block.
    const size_t fresh = bound - 900 * MIB - MemoryAccount::headroom(bound);
    EXPECT_FALSE(account.reserve(fresh + 1, fresh + 1)) << "a block past the longest run is mapped anew";
    auto block = account.reserve(fresh, fresh);
    ASSERT_TRUE(block);
    // A block as long as the longest run, 16 MiB, is not counted on to fit in it, while 8 MiB is.
    EXPECT_FALSE(account.reserve(16 * MIB, 16 * MIB)) << "beside the block that another keeps room for";
    EXPECT_TRUE(account.reserve(8 * MIB, 8 * MIB)) << "a block within a free run";
    EXPECT_FALSE(account.draw(16 * MIB)) << "an engine's large block";
    // Resizing without naming a block ends the claim on newly mapped memory, though the
    // reservation keeps its size. That is why the draw refused above now passes.
    EXPECT_TRUE(block->resize(fresh)) << "the block was made";
    EXPECT_TRUE(account.draw(16 * MIB));
    account.placed(16 * MIB);
    EXPECT_THAT(account.holders(), testing::HasSubstr("the process holds 400 MiB of the 1024 MiB"));
}

TEST(MemoryAccount, WhatIsDrawnCountsBesideEveryMeasureUntilItIsPlaced) {
    const size_t bound = 1024 * MIB;
    // The process's measure sees a block only once it is made, which follows its draw on the drawer's own thread.
    size_t made = 0;
    MemoryAccount account([&] { return ProcessMemory{.bound = bound, .held = 100 * MIB + made}; });
    const size_t left = bound - 100 * MIB - MemoryAccount::headroom(bound);
    // One MiB over half, so that two such blocks never fit together, whichever way the first is
    // counted.
    const size_t block = left / 2 + MIB;
    ASSERT_TRUE(account.draw(block));
    EXPECT_FALSE(account.draw(block)) << "a second block, measured before the first is made";
    made += block;
    account.placed(block);
    EXPECT_FALSE(account.draw(block)) << "the first, made and seen by the measure";
    EXPECT_TRUE(account.draw(left - block));
    account.placed(left - block);
    made += left - block;

    MemoryUnit unit(account);
    account.give_back(left);
    made = 0;
    ASSERT_TRUE(unit.draw(block));
    made += block;
    unit.placed(block);
    // Now the unit has one block placed and the rest, left / 2 - 1 MiB, only drawn.
    ASSERT_TRUE(unit.draw(left - block)) << "a buffer that fills as its body arrives, not placed until it is full";
    unit.give_back(block);
    made -= block;
    // The measure is back at 100 MiB, so only the pending draw stands in the way: left / 2 - 1 and
    // left / 2 + 2 MiB are one MiB too many. Had giving back cancelled the pending draw instead,
    // this would wrongly fit.
    EXPECT_FALSE(account.draw(block + MIB)) << "what is given back first is what was placed";
    made += left - block;
    unit.placed(left - block);
    EXPECT_FALSE(account.draw(block + MIB)) << "the buffer, full and seen by the measure";
    // One MiB less than the refused draw fills the room exactly.
    EXPECT_TRUE(account.draw(block));

    // Large blocks are mapped anew beside what the process maps, however much the allocator holds free in small runs.
    MemoryAccount mapped([&] {
        return ProcessMemory{.bound = bound, .held = 900 * MIB, .reusable = 500 * MIB, .reusable_run = 16 * MIB};
    });
    const size_t fresh = bound - 900 * MIB - MemoryAccount::headroom(bound);
    // The two halves are uneven by design: fresh / 2 + 1 MiB fits once but not twice, and fresh /
    // 2 - 1 MiB fills what is left.
    ASSERT_TRUE(mapped.draw(fresh / 2 + MIB));
    EXPECT_FALSE(mapped.draw(fresh / 2 + MIB)) << "beside a block that is being mapped";
    EXPECT_TRUE(mapped.draw(fresh / 2 - MIB));
}

/// An account whose process holds just what its units drew, as their memory is once written.
struct DrawnAccount {
    // The measure captures `this`, so the object has to stay where it was built.
    explicit DrawnAccount(size_t bound)
        : bound(bound), account([this] { return ProcessMemory{this->bound, touched}; }) {}

    // Returns false and changes nothing if the draw is refused. Otherwise the bytes are added to
    // the measure before the unit reports them placed, so another thread never finds them
    // uncounted.
    bool draw(MemoryUnit& unit, size_t bytes) {
        if (!unit.draw(bytes))
            return false;
        touched += bytes;
        unit.placed(bytes);
        return true;
    }
    // Between the two steps the measure still includes the bytes, so another thread may see too
    // little room but not too much.
    void give_back(MemoryUnit& unit, size_t bytes) {
        unit.give_back(bytes);
        touched -= bytes;
    }
    size_t left() const { return bound - MemoryAccount::headroom(bound); }

    size_t bound;
    // Atomic because the threads of a test change it while others measure. It stands before the
    // account, whose callback reads it, so it is set up first and destroyed last.
    std::atomic<size_t> touched = 0;
    MemoryAccount account;
};

TEST(MemoryUnit, DrawsBesideOthersAndGivesAllBackWhenItEnds) {
    DrawnAccount drawn(1024 * MIB);
    MemoryAccount& account = drawn.account;
    const size_t left = drawn.left();
    {
        MemoryUnit unit(account);
        EXPECT_TRUE(drawn.draw(unit, 60 * MIB));
        // With 60 MiB drawn, this leaves room for exactly 60 more.
        auto reserved = account.reserve(left - 120 * MIB);
        ASSERT_TRUE(reserved);
        EXPECT_TRUE(drawn.draw(unit, 60 * MIB)) << "what is left beside the reservation";
        EXPECT_EQ(unit.held(), 120 * MIB);
        EXPECT_FALSE(drawn.draw(unit, 1)) << "a refused draw";
        EXPECT_EQ(unit.held(), 120 * MIB) << "changes nothing";
        reserved.reset();
        drawn.give_back(unit, 50 * MIB);
        EXPECT_EQ(unit.held(), 70 * MIB);
        EXPECT_THAT(account.holders(), testing::HasSubstr("of which other work keeps 0 MiB and has drawn 70 MiB"));
        EXPECT_FALSE(account.reserve(left - 70 * MIB + 1)) << "the draws count once";
        EXPECT_TRUE(account.reserve(left - 70 * MIB));
    }
    // The unit's end gave back its draws to the account; the made-up measure has to be lowered by
    // hand.
    drawn.touched = 0;
    EXPECT_TRUE(account.reserve(left)) << "everything was given back";
}

TEST(MemoryUnit, ADrawFindsRoomForWhatIsBesideItWithoutDrawingIt) {
    DrawnAccount drawn(1024 * MIB);
    const size_t left = drawn.left();
    MemoryUnit unit(drawn.account);
    // The second argument is room that must be free beside the draw but is not taken. One byte
    // more than the 4 MiB that remain is enough for a refusal.
    EXPECT_FALSE(unit.draw(left - 4 * MIB, 4 * MIB + 1));
    EXPECT_EQ(unit.held(), 0U) << "a refused draw changes nothing";
    EXPECT_TRUE(unit.draw(left - 4 * MIB, 4 * MIB));
    EXPECT_EQ(unit.held(), left - 4 * MIB);
    EXPECT_TRUE(unit.draw(4 * MIB)) << "what was beside it is still room";
    EXPECT_FALSE(unit.draw(1));
}

TEST(MemoryUnit, AWaitingReservationWaitsForAUnitAtWorkAndIsRefusedWhereNoneIs) {
    DrawnAccount drawn(1024 * MIB);
    const size_t left = drawn.left();
    // Held by pointer so that a thread can end the unit while the main thread waits.
    auto other = std::make_unique<MemoryUnit>(drawn.account);
    ASSERT_TRUE(drawn.draw(*other, left));
    // A unit's draws, not only reservations, are waited for.
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        drawn.give_back(*other, left);
    });
    EXPECT_TRUE(drawn.account.reserve_waiting(left / 2, std::nullopt));
    giver.join();
    // A unit that holds nothing is still at work, and may draw.
    ASSERT_TRUE(drawn.draw(*other, left / 2));
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        drawn.touched = 0;
        other.reset();
    });
    const auto until = MemoryAccount::Clock::now() + std::chrono::seconds(60);
    // This could never fit, yet it is not refused at once while the other unit is at work. The
    // refusal comes when that unit ends, and the next check makes sure that it was not the
    // deadline that brought it.
    EXPECT_FALSE(drawn.account.reserve_waiting(left + 1, until)) << "what never fits, once no unit is at work";
    EXPECT_LT(MemoryAccount::Clock::now(), until - std::chrono::seconds(50));
    ender.join();
}

TEST(MemoryUnit, WhatIsGivenBackGoesToThoseThatHaveWaitedLongest) {
    DrawnAccount drawn(1024 * MIB);
    const size_t left = drawn.left();
    MemoryUnit other(drawn.account);
    ASSERT_TRUE(drawn.draw(other, left));
    const auto first_until = MemoryAccount::Clock::now() + std::chrono::seconds(60);
    std::optional<MemoryAccount::Reservation> first;
    // Asks for six tenths, which does not fit when only half is free. The result is written by the
    // thread and read only after the join.
    std::thread first_waiter([&] { first = drawn.account.reserve_waiting(left / 10 * 6, first_until); });
    // Gives the first waiter time to take its place in the queue before any room is freed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    drawn.give_back(other, left / 2);
    // Half of the room is free, which fits a later ask of as much but not the first one's: the later waits behind it,
    // here until its deadline.
    const auto later_until = MemoryAccount::Clock::now() + std::chrono::milliseconds(300);
    EXPECT_FALSE(drawn.account.reserve_waiting(left / 2, later_until));
    // Shows that the later ask waited its time out and was not turned down straight away.
    EXPECT_GE(MemoryAccount::Clock::now(), later_until);
    // Subtracting, where a second left / 2 would do for even numbers, gives back the odd byte too.
    drawn.give_back(other, left - left / 2);
    first_waiter.join();
    EXPECT_TRUE(first);
    EXPECT_LT(MemoryAccount::Clock::now(), first_until);
    first.reset();
    // No one waits before it now.
    EXPECT_TRUE(drawn.account.reserve_waiting(left / 2, MemoryAccount::Clock::now() + std::chrono::seconds(1)));
}

TEST(MemoryUnit, WorkThatFoundNoRoomWaitsForAnotherToGiveBackWhileOneIsAtWork) {
    DrawnAccount drawn(1024 * MIB);
    EXPECT_FALSE(drawn.account.wait_for_release(std::nullopt)) << "no unit is at work";
    auto other = std::make_unique<MemoryUnit>(drawn.account);
    ASSERT_TRUE(drawn.draw(*other, drawn.left()));
    EXPECT_FALSE(drawn.account.wait_for_release(MemoryAccount::Clock::now())) << "the deadline has passed";
    // The pause lets the wait below begin before the room is given back.
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        drawn.give_back(*other, drawn.left());
    });
    EXPECT_TRUE(drawn.account.wait_for_release(std::nullopt));
    giver.join();
    other.reset();
    EXPECT_FALSE(drawn.account.wait_for_release(std::nullopt)) << "the unit is done";
}

TEST(MemoryUnit, UnitsThatAllWaitForRoomAreRefusedOneAtATime) {
    DrawnAccount drawn(1024 * MIB);
    const size_t left = drawn.left();
    // Three bodies of 200 MiB, each of whose pages needs 400 MiB more: one fits once two have gone.
    std::atomic<int> refused = 0;
    std::atomic<int> fitted = 0;
    // All three bodies are drawn before any page is weighed: a row that went ahead would take the room for its page
    // before the others had their bodies.
    std::latch bodies_drawn(3);
    std::vector<std::thread> rows;
    for (int row = 0; row < 3; ++row) {
        rows.emplace_back([&] {
            MemoryUnit body(drawn.account);
            // The result is kept and checked only after the latch: a thread that returned before
            // arriving there would leave the other two waiting for good.
            const bool body_fits = drawn.draw(body, 200 * MIB);
            bodies_drawn.arrive_and_wait();
            ASSERT_TRUE(body_fits);
            const auto until = MemoryAccount::Clock::now() + std::chrono::seconds(60);
            // The ask is for all the room beside this row's own body, so it fits only when the
            // other two bodies are gone. With all three waiting, none would give anything back
            // unless one of them is refused.
            if (drawn.account.reserve_waiting(left - 200 * MIB, until, &body)) {
                ++fitted;
            } else {
                ++refused;
                // Giving the body back is what lets the others go on: after the first refusal two
                // bodies remain, still one too many, and after the second the last row fits.
                drawn.give_back(body, 200 * MIB);
            }
        });
    }
    for (std::thread& row : rows)
        row.join();
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(fitted, 1);
}

TEST(MemoryAccount, TheProcessesOwnIsMeasured) {
    // The only test here on real figures, so it can check no more than that they are plausible:
    // something is held, and less than the bound.
    const ProcessMemory process = MemoryAccount::process().measure();
    EXPECT_GT(process.held, 0u);
    EXPECT_GT(process.bound, process.held);
}

} // namespace
} // namespace mavo::test
