// What the process's memory account asks of the allocator: what it has reserved and not handed out, what it maps for a
// large block, how many regions it has and how large a one it reserves next. Under a limit on the address space the
// system counts every region the allocator has reserved, but a block that fits in a free run of one of them is placed
// there and maps nothing new; a region, once reserved, stays mapped for the rest of the process.
//
// The allocator keeps, for each of its regions, a bitmap of the slices that no page holds (a bit set is a free slice),
// in chunks of 512 slices, each of which it gives to pages of one range of sizes once it takes a slice of it. Only a
// chunk that is wholly free is room for any block, and only those are counted. The bitmaps are shared by all threads
// and updated as pages are taken and given back, so the walk below sees what is free now, unlike the allocator's
// statistics, which a thread merges only as it ends.

#include "mimalloc.h"
#include "mimalloc/internal.h"
// The allocator's own header of its bitmaps, which needs the two above.
#include "bitmap.h"

size_t mi_arenas_get_count(mi_subproc_t* subproc);
mi_arena_t* mi_arena_from_index(mi_subproc_t* subproc, size_t idx);

void mavo_allocator_free_space(size_t* free_bytes, size_t* longest_run) {
    mi_subproc_t* const subproc = _mi_subproc();
    size_t free_chunks = 0;
    const size_t arenas = mi_arenas_get_count(subproc);
    for (size_t a = 0; a < arenas; a++) {
        mi_arena_t* const arena = mi_arena_from_index(subproc, a);
        if (arena == NULL)
            continue;
        mi_bbitmap_t* const slices = arena->slices_free;
        const size_t chunks = mi_bbitmap_chunk_count(slices);
        for (size_t c = 0; c < chunks; c++) {
            bool all_free = true;
            for (size_t f = 0; f < MI_BCHUNK_FIELDS && all_free; f++)
                all_free = mi_atomic_load_relaxed(&slices->chunks[c].bfields[f]) == ~(mi_bfield_t)0;
            if (all_free)
                free_chunks++;
        }
    }
    *free_bytes = free_chunks * MI_BCHUNK_BITS * MI_ARENA_SLICE_SIZE;
    // A block of up to a chunk is placed in a free one as a page of its own, whose record goes in front of it within
    // its first slice: what the allocator would map for the block on its own, which is more than the slices it takes
    // there, is sure to fit in all but a slice of the chunk. A larger block gets a mapping of its own.
    *longest_run = free_chunks > 0 ? (MI_BCHUNK_BITS - 1) * MI_ARENA_SLICE_SIZE : 0;
}

// What the allocator maps for a block that it places on its own, as its page of one block: the block's size rounded up
// to a size that the system maps well, after the page's own record, in slices, rounded so again; and, where the system
// does not place the mapping on a slice's boundary, as much as a slice more for a moment, to align it. A caller's block
// carries a header of a word or two.
size_t mavo_allocator_mapping(size_t block) {
    const size_t request = block + 2 * sizeof(size_t);
    const size_t page = _mi_align_up(mi_page_info_size() + _mi_os_good_alloc_size(request), MI_ARENA_SLICE_SIZE);
    return _mi_os_good_alloc_size(page) + MI_ARENA_SLICE_ALIGN;
}

size_t mavo_allocator_regions(void) {
    return mi_arenas_get_count(_mi_subproc());
}

// The size of the region that the allocator reserves next for `base`, the size it is set to: from its eighth region
// on, each eight make the next twice as large.
size_t mavo_allocator_next_region(size_t base) {
    const size_t regions = mavo_allocator_regions();
    if (regions == 0 || regions > 128)
        return base;
    return base << (regions / 8 < 16 ? regions / 8 : 16);
}
