/*
 * Exercises file reading and atomic writing on a temporary folder and on Linux device files, whose
 * behaviour is fixed: /dev/full refuses a write for lack of space and /dev/zero never ends.
 */
#include "base/file.h"
#include "support/paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace mavo::test {
namespace {

TEST(File, ReplacingGoesThroughALinkAndLeavesNothingBehind) {
    const TempDir folder;
    std::filesystem::create_symlink(folder.write("real", "old"), folder.path("link"));
    ASSERT_TRUE(write_file_atomically(folder.path("link"), "new"));
    EXPECT_EQ(folder.read("real"), "new");
    // The two entries are `real` and `link`; a leftover temporary file would make three. A link
    // replaced by a plain file would show in the check above, as `real` would still read "old".
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(File, FailuresCarryTheirKind) {
    const TempDir folder;
    EXPECT_EQ(read_file(folder.path("absent")).error().kind, std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_text_file(folder.write("bytes", "\xFF")).error().kind, std::errc::illegal_byte_sequence);
    EXPECT_EQ(write_file_atomically("/dev/full", "x").error().kind, std::errc::no_space_on_device);
}

TEST(File, ReadsUpToItsLimitAndRefusesMore) {
    const TempDir folder;
    const std::string path = folder.write("ten", "0123456789");
    // Ten bytes pass under a limit of 10 as well as 11, so the limit itself is allowed. The file
    // is opened anew for each read, as a descriptor keeps its offset.
    for (const size_t limit : {10, 11}) {
        const auto file = FileDescriptor::open(path, O_RDONLY).value();
        EXPECT_EQ(read_to_end(file.get(), limit).value(), "0123456789") << limit;
    }
    const auto file = FileDescriptor::open(path, O_RDONLY).value();
    const auto refused = read_to_end(file.get(), 9);
    EXPECT_EQ(refused.error().kind, std::errc::file_too_large);
    EXPECT_EQ(refused.error().message, "it exceeds 9 bytes");
    // A device has no size to go by: it is read up to the limit.
    const auto endless = FileDescriptor::open("/dev/zero", O_RDONLY).value();
    EXPECT_EQ(read_to_end(endless.get(), 100'000).error().kind, std::errc::file_too_large);
    EXPECT_EQ(read_file("/dev/zero").error().message, fmt::format("it exceeds {} bytes", LARGEST_INPUT));
}

} // namespace
} // namespace mavo::test
