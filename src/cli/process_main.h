#pragma once

// What every executable of ours does around its verb: how it ends when memory runs out, what it asks of its allocator,
// and the thread the verb runs on. Included by the `main` of an executable alone, which is built with the allocator
// that users get (`MAVO_MIMALLOC`) unless a sanitizer brings its own.

#include "base/process_memory.h"
#include "base/thread.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "engine/engine_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#ifdef MAVO_MIMALLOC
#include <mimalloc.h>

extern "C" void mavo_allocator_free_space(size_t* free_bytes, size_t* longest_run);
extern "C" size_t mavo_allocator_mapping(size_t block);
extern "C" size_t mavo_allocator_regions(void);
extern "C" size_t mavo_allocator_next_region(size_t base);
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace mavo::cli {

/// Whatever runs out of memory, the process ends the same way: with a word and status 1, never a signal. Nothing
/// here may allocate.
[[noreturn]] inline void exit_out_of_memory() {
    constexpr std::string_view MESSAGE = "out of memory\n";
    (void)!write(STDERR_FILENO, MESSAGE.data(), MESSAGE.size());
    _exit(ExitCode::Failure.status());
}

inline void end_at_allocation_failure() {
    std::set_new_handler(exit_out_of_memory);
#ifdef MAVO_MIMALLOC
    // A C allocation that fails is reported here before it returns null, which not every library checks.
    mi_register_error(
        [](int error, void*) {
            if (error == ENOMEM)
                exit_out_of_memory();
        },
        nullptr);
#endif
}

#ifdef MAVO_MIMALLOC
/// The limit on the address space, where there is one.
inline size_t address_space_limit = 0;

/// Has the allocator reserve regions of 64 MiB (and, past its first few, larger ones) where `unmapped`, which no block
/// has been promised, leaves room for the next twice beside the stacks of a few threads, and none where it does not.
/// The blocks of each range of sizes take parts of a region of their own, and what one range leaves free of its part
/// is of no use to the others, whose blocks are mapped beside the region: the work that would have run with its pages
/// mapped one by one needs room for as much again, or a larger limit would refuse what a smaller one ran. A region
/// reserved as work grows is left unused where the work goes on to grow by blocks of other sizes, or by large ones:
/// once the process has a region, another is reserved only while half the limit is left besides, so that work that
/// comes near the limit has reserved none since it passed half of it.
inline void reserve_where_room(size_t unmapped) {
    constexpr long RESERVE_KIB = 64 << 10;
    const size_t region = mavo_allocator_next_region(size_t{RESERVE_KIB} << 10);
    const size_t beside = mavo_allocator_regions() > 0 ? address_space_limit / 2 : 0;
    mi_option_set(mi_option_arena_reserve, unmapped >= 2 * region + 4 * Thread::STACK_SIZE + beside ? RESERVE_KIB : 0);
}
#endif

/// Large blocks get a mapping each, which goes back to the system as they are freed, so that a page that held them once
/// leaves neither a reservation nor resident memory behind. Under a limit on the address space, all that the allocator
/// has reserved counts against it, as the system counts it, and what of that the allocator has not handed out is room
/// for blocks that fit in it. The allocator then reserves 64 MiB at a time rather than a gigabyte, and only where the
/// limit leaves room for that twice beside the stacks of a few threads and the blocks that the process's account has
/// let units map, as the account finds each time it measures or promises, and past the first only while half the limit
/// is left besides; otherwise it maps each of its pages on its own. A region would hold what the threads that read
/// pages need, or what a block was promised, and each attempt at one that fails moves where the allocator maps next,
/// which costs it a new piece of its map of pages.
inline void reserve_as_needed() {
#ifdef MAVO_MIMALLOC
    constexpr long LARGE_BLOCK_KIB = 32 << 10;
    mi_option_set(mi_option_arena_max_object_size, LARGE_BLOCK_KIB);
    rlimit address_space{};
    if (getrlimit(RLIMIT_AS, &address_space) != 0 || address_space.rlim_cur == RLIM_INFINITY)
        return;
    address_space_limit = address_space.rlim_cur;
    reserve_where_room(address_space.rlim_cur - std::min<size_t>(mapped_memory(), address_space.rlim_cur));
    set_allocator_mapping(mavo_allocator_mapping);
    set_allocator_unpromised(reserve_where_room);
    set_allocator_free_space([] {
        AllocatorFreeSpace free;
        mavo_allocator_free_space(&free.bytes, &free.longest_run);
        return free;
    });
#endif
}

/// Most runs are short, and a large body or document allows huge pages for the rest of the process. They are refused
/// before the C library's start calls anything of ours: the allocator reserves and touches its first region before
/// `main`, and a huge page touched there would stay, some 2 MiB more in every process. How the allocator reserves is
/// set there too, before its first reservation, and how the process ends where it finds no room: the constructors of
/// globals allocate before `main`, and without a handler the allocator aborts.
[[gnu::used, gnu::section(".preinit_array")]] inline constexpr void (*set_up_memory_at_start)(int, char**, char**) =
    [](int, char**, char**) {
        allow_huge_pages(false);
        reserve_as_needed();
        end_at_allocation_failure();
    };

/// Runs `dispatch` on the words after the program's name, and gives the status the process ends with.
inline int run_process(int argc, char** argv, ExitCode (*dispatch)(std::vector<std::string>)) {
#ifdef MAVO_MIMALLOC
    // What an engine thread or a large unit freed goes back to the system as it ends, rather than after the
    // allocator's delay, which an idle server never reaches: a server whose pages come and go otherwise grows by some
    // 60 MiB a page.
    set_allocator_give_back([] { mi_collect(true); });
#endif
    // A reader that has gone shows as a failed write, which the output path and the HTTP client each handle.
    std::signal(SIGPIPE, SIG_IGN);

    ExitCode code = ExitCode::Failure;
    const auto run = [&] {
        code = dispatch({argv + std::min(argc, 1), argv + argc});
        // A thread left running page code may use anything that the end of the process would tear down.
        if (engine::any_left_behind())
            _exit(code.status());
    };
    // The verb needs the stack that every thread of ours has. The main thread's may grow as far as its limit, which
    // the user sets; where that is less, the verb gets a thread of its own.
    if (rlimit stack{}; getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur >= Thread::STACK_SIZE) {
        run();
        return code.status();
    }
    auto thread = Thread::start("mavo", run);
    if (thread)
        thread->join();
    else
        print_error("failed to start: {}", thread.error().message);
    return code.status();
}

} // namespace mavo::cli
