#include "base/process_memory.h"

#include <sys/resource.h>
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
#include <cstdint>
#include <cstdio>

namespace mavo {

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
    if (rlimit address_space{}; getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
        memory.bound = std::min<size_t>(memory.bound, address_space.rlim_cur);
        memory.held = std::max(memory.held, mapped_pages * page_size);
    }
    return memory;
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
