#include "base/process_memory.h"

#include "base/format.h"
#include "base/text.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// What the sanitizers' allocator has mapped for the heap; their runtime has it, though not every compiler ships the
// header that declares it.
extern "C" size_t __sanitizer_get_heap_size();
#define MAVO_SANITIZER_ALLOCATOR
#endif

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

namespace mavo {

namespace {

/// The first line of a small file of the system's, or none where it cannot be read. A few system calls, so that a
/// short run that asks pays no more.
std::optional<std::string> first_line(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got < 0)
        return std::nullopt;
    const std::string_view text(buffer, static_cast<size_t>(got));
    return std::string(text.substr(0, text.find('\n')));
}

/// v1 writes "no limit" as the largest page-aligned signed value; anything near it means the same.
constexpr uint64_t NO_LIMIT_ABOVE = uint64_t{1} << 62;

/// The least limit in `name` of the group at `group` below `mount` and of every group above it up to `mount`.
std::optional<size_t> least_limit_up_from(const std::string& mount, std::string_view group, std::string_view name) {
    // The path is the system's, but a group outside the mount (as a namespace may show it) is not walked into.
    std::string at(group);
    if (at.starts_with("/..") || at.find("/../") != std::string::npos || at.ends_with("/.."))
        return std::nullopt;
    while (at.ends_with('/'))
        at.pop_back();
    std::optional<size_t> least;
    for (;;) {
        if (const auto text = first_line(fmt::format("{}{}/{}", mount, at, name))) {
            uint64_t limit = 0;
            const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), limit);
            if (error == std::errc() && end == text->data() + text->size() && limit < NO_LIMIT_ABOVE)
                least = std::min<size_t>(least.value_or(SIZE_MAX), limit);
        }
        if (at.empty())
            return least;
        at.resize(at.rfind('/'));
    }
}

bool is_directory(const std::string& path) {
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

size_t (*allocator_spare_reserve)() = nullptr;
void (*allocator_give_back)() = nullptr;

size_t control_group_bound() {
    static const size_t bound = control_group_memory_limit().value_or(SIZE_MAX);
    return bound;
}

} // namespace

std::optional<size_t> control_group_memory_limit(const std::string& root_folder) {
    const std::string root = root_folder.ends_with('/') ? root_folder : root_folder + '/';
    const std::string mounts = root + "sys/fs/cgroup";
    const int fd = ::open((root + "proc/self/cgroup").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string groups;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        groups.append(buffer, static_cast<size_t>(got));
    ::close(fd);

    std::optional<size_t> least;
    const auto keep = [&](std::optional<size_t> limit) {
        if (limit)
            least = std::min(least.value_or(SIZE_MAX), *limit);
    };
    // Each line is "hierarchy:controllers:path"; v2's single hierarchy is "0::path".
    for (const std::string_view line : split(groups, '\n')) {
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view group = line.substr(second + 1);
        if (line.starts_with("0::")) {
            // Beside v1's controllers the unified hierarchy has a folder of its own.
            const std::string unified = mounts + "/unified";
            keep(least_limit_up_from(is_directory(unified) ? unified : mounts, group, "memory.max"));
            continue;
        }
        for (const std::string_view controller : split(controllers, ',')) {
            if (controller == "memory")
                keep(least_limit_up_from(mounts + "/memory", group, "memory.limit_in_bytes"));
        }
    }
    return least;
}

ProcessMemory process_memory() {
    const auto page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    unsigned long mapped_pages = 0, resident_pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%lu %lu", &mapped_pages, &resident_pages) != 2)
            mapped_pages = resident_pages = 0;
        std::fclose(statm);
    }
    ProcessMemory memory{.bound = SIZE_MAX, .held = resident_pages * page_size};
#ifdef MAVO_SANITIZER_ALLOCATOR
    // Its quarantine holds what was freed a while longer.
    memory.held = std::max(memory.held, __sanitizer_get_heap_size());
#endif
    if (const long pages = sysconf(_SC_PHYS_PAGES); pages > 0)
        memory.bound = static_cast<size_t>(pages) * page_size;
    // The kernel ends a process of a group past its limit, and counts what the process has touched, as resident.
    memory.bound = std::min(memory.bound, control_group_bound());
    if (rlimit address_space{}; getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
        memory.bound = std::min<size_t>(memory.bound, address_space.rlim_cur);
        size_t mapped = mapped_pages * page_size;
        if (allocator_spare_reserve)
            mapped -= std::min(mapped, allocator_spare_reserve());
        memory.held = std::max(memory.held, mapped);
    }
    return memory;
}

void set_allocator_spare_reserve(size_t (*spare)()) {
    allocator_spare_reserve = spare;
}

void set_allocator_give_back(void (*give_back)()) {
    allocator_give_back = give_back;
}

void give_back_freed_memory() {
    if (allocator_give_back)
        allocator_give_back();
}

void allow_huge_pages(bool allowed) {
#if defined(__linux__) && defined(PR_SET_THP_DISABLE)
    // The kernel asks at each fault, so this holds for every page touched after it, whoever mapped it.
    prctl(PR_SET_THP_DISABLE, allowed ? 0 : 1, 0, 0, 0);
#else
    (void)allowed;
#endif
}

} // namespace mavo
