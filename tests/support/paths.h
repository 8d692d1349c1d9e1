#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mavo::test {

/// The executable of this build.
std::string mavo_executable();

/// Its server and batch, where page code may call `overstay(ms)`: it stays away from the interrupt that long.
std::string overstaying_executable();

/// A path below the root of the checkout.
std::filesystem::path source_path(std::string_view relative);

/// A folder of the public test data beside the checkout. Where that is absent, CI fails and anyone else gets none.
std::optional<std::filesystem::path> find_shared_data(std::string_view folder);

/// The bytes of a file that must exist.
std::string contents_of(const std::filesystem::path& path);

/// A fresh folder, removed with its owner.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return path_; }
    std::string path(std::string_view name) const;
    /// Writes a file, and the folders that it lies in, and returns its path.
    std::string write(std::string_view name, std::string_view bytes) const;
    std::string read(std::string_view name) const { return contents_of(path(name)); }

private:
    std::string path_;
};

} // namespace mavo::test

/// Declares `name` as a folder of the public test data, or skips the test with a notice.
#define SHARED_DATA_OR_SKIP(name, folder)                                                                              \
    const auto name##_found = ::mavo::test::find_shared_data(folder);                                                  \
    if (!name##_found)                                                                                                 \
        GTEST_SKIP() << "../shared/data/" << (folder) << " is absent";                                                 \
    const std::filesystem::path& name = *name##_found
