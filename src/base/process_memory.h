#pragma once

#include <cstddef>
#include <optional>
#include <string>

// What the process really holds, as the system sees it, against the most it may hold, and how its pages are backed.
namespace mavo {

struct ProcessMemory {
    /// What it may hold: the least of the machine's memory, its address-space limit and the memory limit of its control
    /// group.
    size_t bound = 0;
    /// What it holds against that bound: its resident size (or, under the sanitizers, what their allocator has taken
    /// for the heap where that is more), and under an address-space limit all that it has mapped, which is what the
    /// limit counts: the address space that its allocator has reserved ahead, and the threads' stacks, however little
    /// of them is touched.
    size_t held = 0;
    /// Of what it holds under an address-space limit, what the allocator has reserved and not handed out: room for
    /// blocks, which it places there without mapping more. None without such a limit, where only what is touched
    /// counts.
    size_t reusable = 0;
    /// The longest run of that in one piece that a block surely fits in; a block as large or larger is mapped anew.
    size_t reusable_run = 0;

    /// What it may still take: what the bound leaves beside what it holds, and what the allocator holds free.
    size_t room() const { return held - reusable < bound ? bound - (held - reusable) : 0; }
};

/// Reads the system's figures for this process, and the allocator's. Any thread may ask.
ProcessMemory process_memory();

/// All that the process has mapped, which is what a limit on its address space counts. Allocates nothing, so that the
/// process may ask before its allocator is set up.
size_t mapped_memory();

/// Sets what has the allocator give back to the system what the process has freed, which it would otherwise keep a
/// while for reuse. Set once, before other threads start.
void set_allocator_give_back(void (*give_back)());
/// What the allocator has reserved and not handed out, and the longest run of it that one block may take.
struct AllocatorFreeSpace {
    size_t bytes = 0;
    size_t longest_run = 0;
};
/// Sets what reports it. Set once, before other threads start; without it, nothing reserved counts as room.
void set_allocator_free_space(AllocatorFreeSpace (*free_space)());
/// Sets what is told, as the process's account measures and promises room, how much of what the limit on the address
/// space leaves unmapped no block has been promised: whether a new region of the allocator's would leave enough beside
/// it. Set once, before other threads start.
void set_allocator_unpromised(void (*unpromised)(size_t bytes));
void tell_allocator_unpromised(size_t bytes);

/// Sets what tells how much address space the allocator maps for one block of `block` bytes that it places on its own,
/// which is more than the block: it rounds the size up, adds what it keeps about the block, and maps a little more for
/// a moment to align it. Set once, before other threads start; without it, the block's own size.
void set_allocator_mapping(size_t (*mapping)(size_t block));
/// That mapping, for a block that no free run of the allocator's holds.
size_t allocator_mapping(size_t block);

/// The allocator keeps a page of 4 MiB for each size of block past those that share its small pages, up to 512 KiB:
/// under a tight limit on the address space, the first block of each size maps such a page anew.
constexpr size_t ALLOCATOR_LARGE_PAGE = size_t{4} << 20;
/// Whether a block of `block` bytes goes to such a page.
constexpr bool takes_large_page(size_t block) {
    return block > (size_t{64} << 10) && block <= (size_t{512} << 10);
}

/// Whether the process runs under a limit on its address space, where what the allocator holds free counts only once
/// it is given back to the allocator's regions.
bool address_space_limited();

/// Gives back what the process has freed, where the allocator was told how: for a large unit that is done, or a thread
/// that ends, in a process that may then stay idle.
void give_back_freed_memory();

/// The least memory limit of the process's control group and of the groups above it, as the system's files under
/// `root` give them: `memory.max` of cgroup v2, `memory.limit_in_bytes` of v1's memory controller. None where no group
/// sets one ("max", a limit too large to mean anything, or files that are absent).
std::optional<size_t> control_group_memory_limit(const std::string& root = "/");

/// Whether the process's memory may be backed by huge pages from now on. A short process touches a few pages of many
/// places, and each huge page would cost it the clearing of 2 MiB; work on a large document touches hundreds of
/// megabytes, and huge pages spare it all but one fault in 512. Where the system has no such switch, nothing changes.
void allow_huge_pages(bool allowed);

} // namespace mavo
