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

    size_t room() const { return held < bound ? bound - held : 0; }
};

/// Reads the system's figures for this process, and the allocator's. Any thread may ask.
ProcessMemory process_memory();

/// Sets what has the allocator give back to the system what the process has freed, which it would otherwise keep a
/// while for reuse. Set once, before other threads start.
void set_allocator_give_back(void (*give_back)());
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
