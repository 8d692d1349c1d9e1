#include "base/memory_account.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace mavo {

namespace {

/// Engines draw in steps of a megabyte or more, so this many of their draws pass between two measures at most.
constexpr size_t MEASURE_EVERY = size_t{32} << 20;

/// A draw this large is for a block that the allocator may map on its own, which needs room beside all that the process
/// has mapped since the last measure (a region that the allocator reserved meanwhile, say): the process is measured
/// first.
constexpr size_t MEASURED_DRAW = size_t{4} << 20;

/// Whether a draw of `bytes`, with `grown` drawn since the last measure, is to be weighed against a new measure. What
/// the allocator maps for a block may pass what was drawn for it (a block of a megabyte that it maps on its own takes a
/// quarter more), so that no more is drawn between two measures than half the headroom, which holds the excess.
bool measures_first(size_t bytes, size_t grown, size_t headroom) {
    return bytes >= MEASURED_DRAW || grown + bytes > std::min(MEASURE_EVERY, headroom / 2);
}

/// The longest that a block being mapped keeps a draw that does not fit beside it waiting: a call into the system.
constexpr auto MAPPING_AT_MOST = std::chrono::milliseconds(100);

/// A buffer this large that a reader has outgrown goes back to the system at once.
constexpr size_t GIVEN_BACK_FROM = size_t{16} << 20;

} // namespace

MemoryAccount& MemoryAccount::process() {
    // Never destroyed: threads left running page code may draw on it as the process ends.
    static auto* const account = [] {
        auto* const made = new MemoryAccount(process_memory);
        made->tells_allocator_ = true;
        return made;
    }();
    return *account;
}

MemoryAccount::MemoryAccount(std::function<ProcessMemory()> measure)
    : measure_(std::move(measure)), measured_(measure_()) {}

size_t MemoryAccount::headroom(size_t bound, bool one_page) {
    return std::clamp(bound / (one_page ? 64 : 16), size_t{2} << 20, size_t{64} << 20);
}

void MemoryAccount::works_on_one_page() {
    const std::lock_guard lock(mutex_);
    one_page_ = true;
}

bool MemoryAccount::fits(size_t more, size_t block, size_t own_block, bool mapped_anew) const {
    const size_t grown = drawn_ > drawn_at_measure_ ? drawn_ - drawn_at_measure_ : 0;
    const size_t bound = measured_.bound;
    const size_t margin = headroom(bound, one_page_);
    // A block that no free run of the allocator's holds is mapped anew, beside all that the process has mapped, what
    // was drawn since (the blocks that others are mapping now among it) and the blocks that others keep room for; the
    // allocator maps more than the block itself, and the run it takes is no larger than that.
    if (mapped_anew || (block >= MEASURED_DRAW && allocator_mapping(block) >= measured_.reusable_run)) {
        if (grown > bound || measured_.held > bound - grown)
            return false;
        const size_t mapped = measured_.held + grown + margin;
        const size_t blocks = reserved_blocks_ - std::min(own_block, reserved_blocks_);
        const size_t mapping = mapped_anew ? block : allocator_mapping(block);
        if (mapped > bound || blocks > bound - mapped || mapping > bound - mapped - blocks)
            return false;
    }
    size_t used = measured_.held - measured_.reusable;
    for (const size_t part : {grown, reserved_, margin, more}) {
        if (part > bound - used)
            return false;
        used += part;
    }
    return true;
}

void MemoryAccount::remeasure() {
    measured_ = measure_();
    drawn_at_measure_ = drawn_ - unplaced_;
    tell_allocator();
}

void MemoryAccount::tell_allocator() const {
    if (!tells_allocator_)
        return;
    const size_t unmapped = measured_.bound > measured_.held ? measured_.bound - measured_.held : 0;
    const size_t promised = drawn_ - drawn_at_measure_ + reserved_blocks_;
    tell_allocator_unpromised(unmapped > promised ? unmapped - promised : 0);
}

void MemoryAccount::count_unplaced_as_drawn() {
    unplaced_ = std::min(unplaced_, drawn_);
    drawn_at_measure_ = std::min(drawn_at_measure_, drawn_ - unplaced_);
}

ProcessMemory MemoryAccount::measure() {
    const std::lock_guard lock(mutex_);
    remeasure();
    return measured_;
}

MemoryAccount::Reservation MemoryAccount::kept(size_t bytes, size_t block) {
    reserved_ += bytes;
    reserved_blocks_ += block;
    ++reservations_;
    if (block > 0)
        tell_allocator();
    return Reservation(*this, bytes, block);
}

std::optional<MemoryAccount::Reservation> MemoryAccount::reserve(size_t bytes, size_t block) {
    std::unique_lock lock(mutex_);
    if (!fits_once_mapped(lock, bytes, block))
        return std::nullopt;
    return kept(bytes, allocator_mapping(block));
}

std::optional<MemoryAccount::Reservation> MemoryAccount::reserve_mapping(size_t block, size_t beside) {
    const std::lock_guard lock(mutex_);
    remeasure();
    if (!fits(block + beside, block, 0, true))
        return std::nullopt;
    return kept(block + beside, block);
}

bool MemoryAccount::wait_for_room(std::unique_lock<std::mutex>& lock, size_t bytes, size_t block,
                                  std::optional<Clock::time_point> until, const MemoryUnit* own) {
    const size_t own_units = own && &own->account() == this ? 1 : 0;
    Waiter waiter{.bytes = bytes};
    Waiter** last = &waiters_;
    while (*last)
        last = &(*last)->next;
    *last = &waiter;
    bool fitted = false;
    for (;;) {
        remeasure();
        // With no other work at work, nothing will be given back; nor where all that is at work waits as this does.
        const bool nothing_to_come = reservations_ == 0 && units_ - own_units == waiting_units_;
        // Otherwise those that came first are served first, so that none waits past its deadline while later ones
        // take what is given back; once nothing is to come, whatever fits goes.
        size_t before = 0;
        for (const Waiter* earlier = waiters_; !nothing_to_come && earlier != &waiter; earlier = earlier->next)
            before += std::min(earlier->bytes, SIZE_MAX - before);
        if ((fitted = before <= SIZE_MAX - bytes && fits(bytes + before, block)))
            break;
        if (nothing_to_come)
            break;
        if (until && *until <= Clock::now())
            break;
        // Engines give back without a word, so the measure is taken again now and then as well.
        const auto next = Clock::now() + std::chrono::milliseconds(50);
        waiting_units_ += own_units;
        released_.wait_until(lock, until ? std::min(*until, next) : next);
        waiting_units_ -= own_units;
    }
    Waiter** at = &waiters_;
    while (*at != &waiter)
        at = &(*at)->next;
    *at = waiter.next;
    // Those that came later may fit without this one's ask.
    if (!fitted)
        released_.notify_all();
    return fitted;
}

std::optional<MemoryAccount::Reservation> MemoryAccount::reserve_waiting(size_t bytes,
                                                                         std::optional<Clock::time_point> until,
                                                                         const MemoryUnit* own, size_t block) {
    std::unique_lock lock(mutex_);
    if (!wait_for_room(lock, bytes, block, until, own))
        return std::nullopt;
    return kept(bytes, allocator_mapping(block));
}

void MemoryAccount::notify_released() {
    ++releases_;
    released_.notify_all();
}

bool MemoryAccount::wait_for_release(std::optional<Clock::time_point> until, const Reservation* own) {
    std::unique_lock lock(mutex_);
    const uint64_t seen = releases_;
    const size_t own_reservations = own && own->account_ == this ? 1 : 0;
    while (releases_ == seen) {
        // Units that wait for room as the caller does give back nothing until it does.
        if (reservations_ == own_reservations && units_ == waiting_units_)
            return false;
        if (until && *until <= Clock::now())
            return false;
        const auto next = Clock::now() + std::chrono::milliseconds(50);
        released_.wait_until(lock, until ? std::min(*until, next) : next);
    }
    return true;
}

std::string MemoryAccount::holders() {
    const std::lock_guard lock(mutex_);
    remeasure();
    constexpr int MIB = 20;
    return fmt::format("the process holds {} MiB of the {} MiB it may take, of which other work keeps {} MiB and has "
                       "drawn {} MiB, and engines have drawn {} MiB",
                       (measured_.held - measured_.reusable) >> MIB, measured_.bound >> MIB, reserved_ >> MIB,
                       drawn_by_units_ >> MIB, (drawn_ - drawn_by_units_) >> MIB);
}

size_t MemoryAccount::next_capacity(const std::string& text, size_t more, size_t limit) {
    const size_t needed = text.size() + more;
    return needed <= text.capacity() ? text.capacity() : std::max(needed, std::min(2 * text.capacity(), limit));
}

bool MemoryAccount::make_room_in_process(std::string& text, size_t more, size_t limit,
                                         std::optional<Reservation>& room) {
    // The account is made, and the process measured, only once a step is to be weighed.
    if (const size_t capacity = next_capacity(text, more, limit); !room && capacity <= UNWEIGHED_BUFFER) {
        text.reserve(capacity);
        return true;
    }
    return process().make_room(text, more, limit, room);
}

bool MemoryAccount::make_room(std::string& text, size_t more, size_t limit, std::optional<Reservation>& room) {
    const size_t capacity = next_capacity(text, more, limit);
    if (capacity == text.capacity())
        return true;
    if (capacity > UNWEIGHED_BUFFER &&
        !(room ? room->resize(capacity, capacity) : (room = reserve(capacity, capacity)).has_value()))
        return false;
    // Reserving in place would give twice the old capacity for any less than that, past what was weighed.
    std::string grown;
    grown.reserve(capacity);
    grown.append(text);
    text.swap(grown);
    // The allocator would keep a large old buffer a while for reuse, beside the new one, which no smaller step can use.
    if (grown.capacity() >= GIVEN_BACK_FROM) {
        std::string().swap(grown);
        give_back_freed_memory();
    }
    if (room)
        room->resize(capacity - text.size());
    return true;
}

bool MemoryAccount::fits_once_mapped(std::unique_lock<std::mutex>& lock, size_t more, size_t block) {
    // What was freed since the last measure may have made the room.
    remeasure();
    // A block that an engine is mapping now may be in the measure already, beside its draw: once it is placed, the
    // measure counts it once.
    while (!fits(more, block) && mapping_ > 0) {
        if (released_.wait_for(lock, MAPPING_AT_MOST) == std::cv_status::timeout)
            return false;
        remeasure();
    }
    return fits(more, block);
}

bool MemoryAccount::draw(size_t bytes) {
    std::unique_lock lock(mutex_);
    if ((measures_first(bytes, drawn_ - drawn_at_measure_, headroom(measured_.bound, one_page_)) ||
         !fits(bytes, bytes)) &&
        !fits_once_mapped(lock, bytes, bytes))
        return false;
    drawn_ += bytes;
    unplaced_ += bytes;
    mapping_ += bytes;
    if (bytes >= MEASURED_DRAW)
        tell_allocator();
    return true;
}

void MemoryAccount::placed(size_t bytes) {
    const std::lock_guard lock(mutex_);
    unplaced_ -= std::min(bytes, unplaced_);
    mapping_ -= std::min(bytes, mapping_);
    released_.notify_all();
}

void MemoryAccount::give_back(size_t bytes) {
    const std::lock_guard lock(mutex_);
    drawn_ -= std::min(bytes, drawn_);
    count_unplaced_as_drawn();
    notify_released();
}

void MemoryAccount::release(size_t bytes, size_t block) {
    const std::lock_guard lock(mutex_);
    reserved_ -= bytes;
    reserved_blocks_ -= block;
    --reservations_;
    notify_released();
}

MemoryUnit::MemoryUnit(MemoryAccount& account) : account_(account) {
    const std::lock_guard lock(account_.mutex_);
    ++account_.units_;
}

MemoryUnit::~MemoryUnit() {
    const std::lock_guard lock(account_.mutex_);
    --account_.units_;
    take_back(drawn_);
    account_.notify_released();
}

bool MemoryUnit::draw(size_t bytes, size_t beside) {
    std::unique_lock lock(account_.mutex_);
    const size_t more = bytes + std::min(beside, SIZE_MAX - bytes);
    if ((measures_first(bytes, account_.drawn_ - account_.drawn_at_measure_,
                        MemoryAccount::headroom(account_.measured_.bound, account_.one_page_)) ||
         !account_.fits(more, bytes)) &&
        !account_.fits_once_mapped(lock, more, bytes))
        return false;
    drawn_ += bytes;
    unplaced_ += bytes;
    account_.drawn_ += bytes;
    account_.unplaced_ += bytes;
    account_.drawn_by_units_ += bytes;
    if (bytes >= MEASURED_DRAW)
        account_.tell_allocator();
    return true;
}

void MemoryUnit::placed(size_t bytes) {
    const std::lock_guard lock(account_.mutex_);
    bytes = std::min(bytes, unplaced_);
    unplaced_ -= bytes;
    account_.unplaced_ -= std::min(bytes, account_.unplaced_);
}

void MemoryUnit::give_back(size_t bytes) {
    const std::lock_guard lock(account_.mutex_);
    take_back(bytes);
    account_.notify_released();
}

void MemoryUnit::take_back(size_t bytes) {
    bytes = std::min(bytes, drawn_);
    // What was placed goes first: what is still unplaced counts beside the measures for as long as it is drawn.
    const size_t placed = drawn_ - unplaced_;
    const size_t unplaced = bytes > placed ? bytes - placed : 0;
    drawn_ -= bytes;
    unplaced_ -= unplaced;
    account_.drawn_ -= std::min(bytes, account_.drawn_);
    account_.unplaced_ -= std::min(unplaced, account_.unplaced_);
    account_.drawn_by_units_ -= bytes;
    account_.count_unplaced_as_drawn();
}

size_t MemoryUnit::hand_over(size_t bytes) {
    const std::lock_guard lock(account_.mutex_);
    bytes = std::min(bytes, drawn_ - unplaced_);
    drawn_ -= bytes;
    account_.drawn_by_units_ -= bytes;
    return bytes;
}

size_t MemoryUnit::held() const {
    const std::lock_guard lock(account_.mutex_);
    return drawn_;
}

MemoryAccount::Reservation& MemoryAccount::Reservation::operator=(Reservation other) noexcept {
    std::swap(account_, other.account_);
    std::swap(bytes_, other.bytes_);
    std::swap(block_, other.block_);
    return *this;
}

MemoryAccount::Reservation::~Reservation() {
    if (account_)
        account_->release(bytes_, block_);
}

bool MemoryAccount::Reservation::resize(size_t bytes, size_t block) {
    if (!account_)
        return false;
    block = std::min(block, bytes);
    const size_t mapping = allocator_mapping(block);
    const std::lock_guard lock(account_->mutex_);
    if (bytes > bytes_ || mapping > block_) {
        account_->remeasure();
        if (!account_->fits(bytes > bytes_ ? bytes - bytes_ : 0, block, block_))
            return false;
    }
    account_->reserved_ = account_->reserved_ - bytes_ + bytes;
    account_->reserved_blocks_ = account_->reserved_blocks_ - block_ + mapping;
    if (mapping > block_)
        account_->tell_allocator();
    if (bytes < bytes_) {
        // What the room was kept for may be made now, which from here on only the measure counts.
        account_->remeasure();
        account_->notify_released();
    }
    bytes_ = bytes;
    block_ = mapping;
    return true;
}

} // namespace mavo
