#include "base/file.h"
#include "support/paths.h"

#include <gtest/gtest.h>

namespace mavo::test {
namespace {

TEST(File, ReplacingGoesThroughALinkAndLeavesNothingBehind) {
    const TempDir folder;
    std::filesystem::create_symlink(folder.write("real", "old"), folder.path("link"));
    ASSERT_TRUE(write_file_atomically(folder.path("link"), "new"));
    EXPECT_EQ(folder.read("real"), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(File, FailuresCarryTheirKind) {
    const TempDir folder;
    EXPECT_EQ(read_file(folder.path("absent")).error().kind, std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_text_file(folder.write("bytes", "\xFF")).error().kind, std::errc::illegal_byte_sequence);
    EXPECT_EQ(write_file_atomically("/dev/full", "x").error().kind, std::errc::no_space_on_device);
}

} // namespace
} // namespace mavo::test
