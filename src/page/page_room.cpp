#include "page/page_room.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace mavo::page {

namespace {

thread_local PageRoom* current = nullptr;

/// What a small page's analysis or answer takes, which the headroom holds as it holds a small buffer: only what goes
/// past it is drawn.
constexpr size_t UNDRAWN_BYTES = MemoryAccount::UNWEIGHED_BUFFER;

/// What a small page takes at the least, its fetch, analyses and answer, beside what the process holds as it starts:
/// under a tight limit on the address space the allocator maps each of its pages on its own, and the fetch of a page of
/// a hundred bytes and its outline map some 1.5 MiB so, give or take the 64 KiB by which the layout that the system
/// gives the process moves what they map from run to run.
constexpr size_t SMALL_PAGE_BYTES = (size_t{3} << 19) + (size_t{128} << 10);

/// What is drawn at a time for small asks.
constexpr size_t DRAW_STEP = size_t{1} << 20;

/// The largest page that the allocator maps on its own for small blocks, and the slice that aligns it: each draw finds
/// room for it beside what it draws, so that the page that the next small blocks of a large page need fits.
constexpr size_t ALLOCATOR_PAGE = ALLOCATOR_LARGE_PAGE + (size_t{64} << 10);

} // namespace

PageRoom::PageRoom(Refused refused) : refused_(refused) {
    current = this;
    refuse_without_room();
}

void PageRoom::refuse_without_room() const {
    // What a small page takes is not drawn: where the process has not even that left, the page does not start.
    if (process_memory().room() < SMALL_PAGE_BYTES)
        refuse();
}

PageRoom::~PageRoom() {
    current = nullptr;
}

PageRoom* PageRoom::here() {
    return current;
}

void PageRoom::reserve(size_t bytes) {
    asked_ += bytes;
    // A buffer of a size that the allocator keeps a page for may need that page whole, beside the next.
    const bool own_page = takes_large_page(bytes);
    if (bytes <= ahead_ && !own_page) {
        ahead_ -= bytes;
        return;
    }
    if (asked_ - settled_ <= UNDRAWN_BYTES)
        return;
    // What was drawn before is allocated by now, where the measure sees it.
    unit_.placed(SIZE_MAX);
    // A large block is drawn whole, as one block, and one that may take a page of its size draws the page; small ones
    // share a step, so that a page of many small parts takes few draws.
    const size_t drawing = own_page ? ALLOCATOR_PAGE : std::max(bytes, DRAW_STEP);
    if (unit_.draw(drawing, ALLOCATOR_PAGE)) {
        // What the page holds besides the buffer is for blocks of its size alone.
        if (!own_page)
            ahead_ += drawing - bytes;
        return;
    }
    refuse();
}

void PageRoom::refuse() const {
    const std::string holders = unit_.account().holders();
    refused_(markup_ == 0 ? fmt::format("no room for the page: {}", holders)
                          : fmt::format("no room for the page of {} bytes: {}", markup_, holders));
}

void PageRoom::settle() {
    // Measured while it is still drawn, what was asked for is weighed all along.
    unit_.account().measure();
    unit_.give_back(unit_.held());
    settled_ = asked_;
    ahead_ = 0;
}

} // namespace mavo::page
