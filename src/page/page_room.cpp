#include "page/page_room.h"

#include <fmt/format.h>

namespace mavo::page {

namespace {

thread_local PageRoom* current = nullptr;

/// What a small page's analysis or answer takes, which the headroom holds as it holds a small buffer: only what goes
/// past it is drawn.
constexpr size_t UNDRAWN_BYTES = MemoryAccount::UNWEIGHED_BUFFER;

} // namespace

PageRoom::PageRoom(Refused refused) : refused_(refused) {
    current = this;
}

PageRoom::~PageRoom() {
    current = nullptr;
}

PageRoom* PageRoom::here() {
    return current;
}

void PageRoom::reserve(size_t bytes) {
    // What was asked for before is allocated by now, where the measure sees it.
    unit_.placed(unit_.held());
    asked_ += bytes;
    if (asked_ - settled_ <= UNDRAWN_BYTES || unit_.draw(bytes))
        return;
    const std::string holders = unit_.account().holders();
    refused_(markup_ == 0 ? fmt::format("no room for the page: {}", holders)
                          : fmt::format("no room for the page of {} bytes: {}", markup_, holders));
}

void PageRoom::settle() {
    // Measured while it is still drawn, what was asked for is weighed all along.
    unit_.account().measure();
    unit_.give_back(unit_.held());
    settled_ = asked_;
}

} // namespace mavo::page
