/*
 * Locates the executables, sources and shared data that tests use, and gives them temporary
 * folders to work in. The executables and the source root come from macros that the build must
 * define.
 */
#include "support/paths.h"

#include "base/environment.h"
#include "base/file.h"

#include <fstream>
#include <stdexcept>

namespace mavo::test {

std::string mavo_executable() {
    return MAVO_EXECUTABLE;
}

std::string overstaying_executable() {
    return MAVO_OVERSTAYING_EXECUTABLE;
}

std::filesystem::path source_path(std::string_view relative) {
    return std::filesystem::path(MAVO_SOURCE_DIR) / relative;
}

std::optional<std::filesystem::path> find_shared_data(std::string_view folder) {
    auto path = source_path("../shared/data") / folder;
    if (is_directory(path))
        return path;
    // A skipped test would be easy to overlook in CI, so there the absence is an error.
    if (environment_variable("CI"))
        throw std::runtime_error(path.string() + " is absent");
    return std::nullopt;
}

std::string contents_of(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes)
        throw std::runtime_error(path.string() + ": " + bytes.error().message);
    return std::move(*bytes);
}

TempDir::TempDir() : path_(std::filesystem::temp_directory_path() / "mavo-test-XXXXXX") {
    // mkdtemp replaces the six X's within path_ itself, which then holds the real name.
    if (!mkdtemp(path_.data()))
        throw std::runtime_error("cannot create " + path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal without throwing, as a destructor
    // must not.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::path(std::string_view name) const {
    return fmt::format("{}/{}", path_, name);
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
    create_parent_directories(path(name)).value();
    // The unnamed stream closes at the end of this statement, so the bytes are written out before
    // the path is returned.
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
}

} // namespace mavo::test
