#include "base/memory_account.h"

#include <gtest/gtest.h>

namespace mavo::test {
namespace {

TEST(MemoryAccount, AReaderGrowsByDoublingAndStopsWhereTheAccountHasNoRoom) {
    // 256 MiB in all, of which the headroom keeps 16 MiB, and the process holds nothing but the text.
    std::string text;
    MemoryAccount account([&] { return ProcessMemory{.bound = size_t{256} << 20, .held = text.capacity()}; });
    std::optional<MemoryAccount::Reservation> room;
    const std::string chunk(64 << 10, 'x');
    size_t refused_at = 0;
    while (text.size() < (size_t{200} << 20)) {
        const size_t capacity = text.capacity();
        if (!account.make_room(text, chunk.size(), size_t{200} << 20, room)) {
            refused_at = text.size();
            EXPECT_EQ(text.capacity(), capacity) << "a refused step changes nothing";
            break;
        }
        // Each step at most doubles what the buffer had room for.
        EXPECT_LE(text.capacity(), std::max<size_t>(2 * capacity, text.size() + chunk.size()));
        text += chunk;
    }
    // The new buffer of 200 MiB does not fit beside the old one of 128 MiB; the one of 128 MiB fitted beside 64.
    EXPECT_EQ(refused_at, size_t{128} << 20);
    // What is kept is what the buffer could still be filled with when it last grew, which the measure did not count.
    ASSERT_TRUE(room);
    EXPECT_EQ(room->bytes(), size_t{64} << 20);
}

TEST(MemoryAccount, ASmallReaderNeverAsks) {
    MemoryAccount account([] { return ProcessMemory{.bound = 0, .held = 0}; });
    std::string text;
    std::optional<MemoryAccount::Reservation> room;
    EXPECT_TRUE(account.make_room(text, MemoryAccount::UNWEIGHED_BUFFER, SIZE_MAX, room));
    EXPECT_FALSE(room);
    text.resize(MemoryAccount::UNWEIGHED_BUFFER);
    EXPECT_FALSE(account.make_room(text, 1, SIZE_MAX, room));
    EXPECT_EQ(text.capacity(), MemoryAccount::UNWEIGHED_BUFFER);
}

} // namespace
} // namespace mavo::test
