#include "base/process_memory.h"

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
#include <string>

namespace mavo {

namespace {

/// What a small file of the system's holds, up to the size of `buffer`, or none where it cannot be read. A few system
/// calls and no allocation, so that a short run that asks pays no more.
template <size_t N>
std::optional<std::string_view> read_small_file(const char* path, char (&buffer)[N]) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const ssize_t got = ::read(fd, buffer, N);
    ::close(fd);
    if (got < 0)
        return std::nullopt;
    return std::string_view(buffer, static_cast<size_t>(got));
}

/// What comes before the first `separator`, and what after it; all of `text` and nothing where it has none.
std::pair<std::string_view, std::string_view> cut_at(std::string_view text, char separator) {
    const size_t at = text.find(separator);
    if (at == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, at), text.substr(at + 1)};
}

/// The number that a line of its own holds, or none.
std::optional<uint64_t> number_in(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

/// v1 writes "no limit" as the largest page-aligned signed value; anything near it means the same.
constexpr uint64_t NO_LIMIT_ABOVE = uint64_t{1} << 62;

/// The least limit in `name` of the group at `group` below `mount` and of every group above it up to `mount`.
std::optional<size_t> least_limit_up_from(const std::string& mount, std::string_view group, std::string_view name) {
    // The path is the system's, but a group outside the mount (as a namespace may show it) is not walked into.
    if (group.starts_with("/..") || group.find("/../") != std::string_view::npos || group.ends_with("/.."))
        return std::nullopt;
    while (group.ends_with('/'))
        group.remove_suffix(1);
    std::optional<size_t> least;
    std::string path;
    for (;;) {
        path.assign(mount).append(group).append("/").append(name);
        char buffer[64];
        const auto text = read_small_file(path.c_str(), buffer);
        if (const auto limit = text ? number_in(*text) : std::nullopt; limit && *limit < NO_LIMIT_ABOVE)
            least = std::min<size_t>(least.value_or(SIZE_MAX), *limit);
        if (group.empty())
            return least;
        group = group.substr(0, group.rfind('/'));
    }
}

/// Whether a list of names separated by commas holds `name`.
bool is_one_of_list(std::string_view names, std::string_view name) {
    while (!names.empty()) {
        const auto [first, rest] = cut_at(names, ',');
        if (first == name)
            return true;
        names = rest;
    }
    return false;
}

bool is_directory(const std::string& path) {
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void (*allocator_give_back)() = nullptr;
AllocatorFreeSpace (*allocator_free_space)() = nullptr;
void (*allocator_unpromised)(size_t bytes) = nullptr;
size_t (*allocator_block_mapping)(size_t block) = nullptr;

size_t control_group_bound() {
    static const size_t bound = control_group_memory_limit().value_or(SIZE_MAX);
    return bound;
}

} // namespace

std::optional<size_t> control_group_memory_limit(const std::string& root_folder) {
    const std::string root = root_folder.ends_with('/') ? root_folder : root_folder + '/';
    const std::string mounts = root + "sys/fs/cgroup";
    char buffer[4096];
    const auto read = read_small_file((root + "proc/self/cgroup").c_str(), buffer);
    if (!read)
        return std::nullopt;
    std::string_view groups = *read;

    std::optional<size_t> least;
    const auto keep = [&](std::optional<size_t> limit) {
        if (limit)
            least = std::min(least.value_or(SIZE_MAX), *limit);
    };
    // Each line is "hierarchy:controllers:path"; v2's single hierarchy is "0::path".
    while (!groups.empty()) {
        const auto [line, rest] = cut_at(groups, '\n');
        groups = rest;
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
        if (is_one_of_list(controllers, "memory"))
            keep(least_limit_up_from(mounts + "/memory", group, "memory.limit_in_bytes"));
    }
    return least;
}

namespace {

struct PagesHeld {
    size_t mapped = 0;
    size_t resident = 0;
};

PagesHeld pages_held() {
    // "mapped resident shared text 0 data 0", in pages.
    char buffer[128];
    if (const auto figures = read_small_file("/proc/self/statm", buffer)) {
        const auto [mapped, rest] = cut_at(*figures, ' ');
        const auto [resident, others] = cut_at(rest, ' ');
        if (const auto first = number_in(mapped), second = number_in(resident); first && second)
            return {.mapped = *first, .resident = *second};
    }
    return {};
}

} // namespace

size_t mapped_memory() {
    return pages_held().mapped * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

ProcessMemory process_memory() {
    const auto page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto [mapped_pages, resident_pages] = pages_held();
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
        memory.held = std::max(memory.held, mapped_pages * page_size);
        if (allocator_free_space) {
            const AllocatorFreeSpace free = allocator_free_space();
            memory.reusable = std::min(free.bytes, memory.held);
            memory.reusable_run = std::min(free.longest_run, memory.reusable);
        }
    }
    return memory;
}

void set_allocator_give_back(void (*give_back)()) {
    allocator_give_back = give_back;
}

bool address_space_limited() {
    rlimit address_space{};
    return getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY;
}

void set_allocator_free_space(AllocatorFreeSpace (*free_space)()) {
    allocator_free_space = free_space;
}

void set_allocator_unpromised(void (*unpromised)(size_t bytes)) {
    allocator_unpromised = unpromised;
}

void tell_allocator_unpromised(size_t bytes) {
    if (allocator_unpromised)
        allocator_unpromised(bytes);
}

void set_allocator_mapping(size_t (*mapping)(size_t block)) {
    allocator_block_mapping = mapping;
}

size_t allocator_mapping(size_t block) {
    return block > 0 && allocator_block_mapping ? std::max(block, allocator_block_mapping(block)) : block;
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
