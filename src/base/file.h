#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace mavo {

/// The kind is the `errno` value, and the message the system's text for it, without the path.
using IoError = ErrorOf<std::errc>;

template <class T = void>
using IoResult = Result<T, IoError>;

/// The failure of the system call that has just set `errno`.
std::unexpected<IoError> last_io_error();

/// An open file descriptor, closed with its owner.
class FileDescriptor {
public:
    /// `flags` and `mode` are those of open(2); the descriptor is never passed on to a child.
    static IoResult<FileDescriptor> open(const std::string& path, int flags, unsigned mode = 0666);

    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();

    int get() const { return fd_; }

private:
    int fd_;
};

/// The most that a file or standard input is read to, as much as a response body may hold.
inline constexpr size_t LARGEST_INPUT = size_t{256} << 20;

/// Refuses, with `std::errc::file_too_large`, what holds more than `limit` bytes; a regular file before it is read.
/// The text takes about its own size: the size of a regular file is reserved at once, and anything else grows by
/// doubling from what has arrived. Each step is asked of the process's memory account first, and one that does not
/// fit refuses the input with `std::errc::not_enough_memory`.
IoResult<std::string> read_to_end(int fd, size_t limit = LARGEST_INPUT);
IoResult<> write_all(int fd, std::string_view bytes);

IoResult<std::string> read_file(const std::string& path);
/// These two refuse what is not UTF-8.
IoResult<std::string> read_text_file(const std::string& path);
IoResult<std::string> read_standard_input();

/// Creates the folders that `path` lies in.
IoResult<> create_parent_directories(const std::string& path);

/// Replaces a file through a temporary one beside it, so that readers see the old bytes or the new and a failure
/// leaves the old. A path that names a device or a pipe is simply written to.
IoResult<> write_file_atomically(const std::string& path, std::string_view bytes);

} // namespace mavo
