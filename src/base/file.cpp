/*
 * Wraps the system's file calls so that a failure comes back as a value built from `errno`.
 * Reading and writing loop over partial transfers and share one retry test, which waits in poll
 * when a descriptor would block. The text readers add a UTF-8 check to the byte reader, and the
 * replacing writer fills a temporary file, syncs it and renames it over the target.
 */
#include "base/file.h"

#include "base/memory_account.h"
#include "base/text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace mavo {

namespace {

std::unexpected<IoError> io_error(std::error_code code) {
    return std::unexpected(IoError{static_cast<std::errc>(code.value()), code.message()});
}

/// Whether a read or write that has just failed is worth another try. We may be handed a non-blocking descriptor.
bool should_retry(int fd, short event) {
    // `errno` is read here, so nothing that could change it may run between the failed call and
    // this one.
    if (errno != EAGAIN)
        return errno == EINTR;
    pollfd wanted{.fd = fd, .events = event};
    // There is no timeout: this waits for as long as the descriptor stays unready. A wait cut
    // short by a signal also counts as a retry, since the caller then meets EAGAIN again and comes
    // back.
    return poll(&wanted, 1, -1) >= 0 || errno == EINTR;
}

IoResult<std::string> require_utf8(std::string bytes) {
    if (!is_valid_utf8(bytes))
        return fail(std::errc::illegal_byte_sequence, "stream did not contain valid UTF-8");
    return bytes;
}

IoResult<> write_and_rename(const std::string& temporary, const std::string& path, std::string_view bytes) {
    const auto file = TRY(FileDescriptor::open(temporary, O_WRONLY | O_CREAT | O_EXCL));
    TRY(write_all(file.get(), bytes));
    // The sync comes first, so that after a crash the new name does not stand for bytes that never
    // reached the disk.
    if (fsync(file.get()) != 0 || rename(temporary.c_str(), path.c_str()) != 0)
        return last_io_error();
    return {};
}

} // namespace

std::unexpected<IoError> last_io_error() {
    return io_error({errno, std::generic_category()});
}

IoResult<FileDescriptor> FileDescriptor::open(const std::string& path, int flags, unsigned mode) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0)
        return last_io_error();
    return FileDescriptor(fd);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // `previous` closes the old descriptor on return. Assigning an object to itself keeps its
    // descriptor: 5 is swapped for -1, then put back, and `previous` gets the -1.
    const FileDescriptor previous(std::exchange(fd_, std::exchange(other.fd_, -1)));
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        close(fd_);
}

IoResult<std::string> read_to_end(int fd, size_t limit) {
    const auto too_large = [limit] { return fail(std::errc::file_too_large, "it exceeds {} bytes", limit); };
    const auto no_room = [] {
        return fail(std::errc::not_enough_memory, "it exceeds the {} bytes of memory left",
                    MemoryAccount::process().measure().room());
    };
    std::string bytes;
    std::optional<MemoryAccount::Reservation> room;
    // The size is only a forecast. A pipe, a failed fstat or a file that reports zero bytes goes
    // straight to the loop, which enforces the limit by itself.
    if (struct stat status{}; fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        if (static_cast<uint64_t>(status.st_size) > limit)
            return too_large();
        // One more, so that the read that finds the end needs no room of its own.
        if (!MemoryAccount::make_room_in_process(bytes, static_cast<size_t>(status.st_size) + 1, limit + 1, room))
            return no_room();
    }
    char buffer[64 * 1024];
    while (const ssize_t count = read(fd, buffer, sizeof buffer)) {
        // `bytes` never outgrows `limit`, so the subtraction cannot wrap. With a limit of 10 and 8
        // bytes held, a read of 2 is taken and one of 3 refused.
        if (count > 0 && static_cast<size_t>(count) > limit - bytes.size())
            return too_large();
        if (count > 0 && !MemoryAccount::make_room_in_process(bytes, static_cast<size_t>(count), limit, room))
            return no_room();
        if (count > 0)
            bytes.append(buffer, static_cast<size_t>(count));
        else if (!should_retry(fd, POLLIN))
            return last_io_error();
    }
    return bytes;
}

IoResult<> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        if (const ssize_t count = write(fd, bytes.data(), bytes.size()); count >= 0)
            bytes.remove_prefix(count);
        else if (!should_retry(fd, POLLOUT))
            return last_io_error();
    }
    return {};
}

IoResult<std::string> read_file(const std::string& path) {
    const auto file = TRY(FileDescriptor::open(path, O_RDONLY));
    return read_to_end(file.get());
}

IoResult<std::string> read_text_file(const std::string& path) {
    return require_utf8(TRY(read_file(path)));
}

IoResult<std::string> read_standard_input() {
    return require_utf8(TRY(read_to_end(STDIN_FILENO)));
}

IoResult<> create_parent_directories(const std::string& path) {
    std::error_code error;
    if (const auto parent = std::filesystem::path(path).parent_path(); !parent.empty())
        std::filesystem::create_directories(parent, error);
    if (error)
        return io_error(error);
    return {};
}

IoResult<> write_file_atomically(const std::string& path, std::string_view bytes) {
    std::error_code error;
    if (const auto status = std::filesystem::status(path, error); exists(status) && !is_regular_file(status)) {
        const auto file = TRY(FileDescriptor::open(path, O_WRONLY));
        return write_all(file.get(), bytes);
    }

    // A symbolic link stays one: what it points at is replaced.
    const auto resolved = std::filesystem::canonical(path, error);
    const std::string target = error ? path : resolved.string();
    // The thread's id keeps two threads that replace one target from sharing a temporary: thread
    // 42 writes `a.json` through `a.json.42.tmp`. Both names lie in one folder because rename
    // cannot cross file systems.
    const std::string temporary = fmt::format("{}.{}.tmp", target, gettid());
    // Removes a leftover of that name, on which O_EXCL would fail.
    unlink(temporary.c_str());
    auto written = write_and_rename(temporary, target, bytes);
    if (!written)
        unlink(temporary.c_str());
    return written;
}

} // namespace mavo
