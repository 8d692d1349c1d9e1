#pragma once

#include "base/process_memory.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// One account of what the whole process holds, against the tightest bound the system sets on it. Every unit of work
// that can be large asks it for room before it starts, and every engine draws on it as it allocates, so that what does
// not fit is refused alone, while the process's own allocations still succeed.
namespace mavo {

class MemoryUnit;

class MemoryAccount {
public:
    using Clock = std::chrono::steady_clock;

    /// The process's own, which `process_memory` measures.
    static MemoryAccount& process();

    /// `measure` tells what the process holds and may hold; any thread may call it. A seam for tests.
    explicit MemoryAccount(std::function<ProcessMemory()> measure);
    MemoryAccount(const MemoryAccount&) = delete;
    MemoryAccount& operator=(const MemoryAccount&) = delete;

    /// Room kept for a unit of work, given back when this goes.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept
            : account_(std::exchange(other.account_, nullptr)), bytes_(std::exchange(other.bytes_, 0)),
              block_(std::exchange(other.block_, 0)) {}
        Reservation& operator=(Reservation other) noexcept;
        ~Reservation();

        size_t bytes() const { return bytes_; }
        /// Keeps `bytes` in all, of which `block` in one block, where the room for more is there; false, with nothing
        /// changed, where it is not.
        bool resize(size_t bytes, size_t block = 0);

    private:
        friend class MemoryAccount;
        Reservation(MemoryAccount& account, size_t bytes, size_t block)
            : account_(&account), bytes_(bytes), block_(block) {}

        MemoryAccount* account_ = nullptr;
        size_t bytes_ = 0;
        /// What the allocator maps for its largest block.
        size_t block_ = 0;
    };

    /// Room for a unit that may come to hold `bytes` more than the process holds now, where that stays within the
    /// bound beside what engines have drawn, every other reservation and the headroom that the process keeps for
    /// itself. None where it does not fit. `block` is the largest single block of those bytes, where one is large:
    /// under an address-space limit a block goes where the allocator has a free run as long as it is, or is mapped
    /// anew beside all that the process has mapped, and the blocks that reservations hold are kept room for there.
    std::optional<Reservation> reserve(size_t bytes, size_t block = 0);
    /// Room for a mapping of `block` bytes that the process makes itself, such as a thread's stack, which nothing that
    /// the allocator holds free can take, and for `beside` more that the work on it takes. Kept until the mapping is
    /// made, after which the process's measure counts it.
    std::optional<Reservation> reserve_mapping(size_t block, size_t beside = 0);
    /// The same as `reserve`, but while other units are at work, or reservations are held, it waits for them to give
    /// back, up to `until`: what does not fit beside others may fit once they are done. Refuses what does not fit once
    /// none is. `own` is the caller's unit, if it holds one while it waits (the body of the page to be weighed, say),
    /// which is no other's. Where all the units at work are waiting so, none would give back: one of them is refused,
    /// and the others wait on for what it gives back.
    std::optional<Reservation> reserve_waiting(size_t bytes, std::optional<Clock::time_point> until,
                                               const MemoryUnit* own = nullptr, size_t block = 0);

    /// Room in `text` for `more` bytes past its size, for a reader that cannot know how much is to come and keeps no
    /// more than `limit` in all: the buffer doubles from what has arrived, and each step, for which the new buffer
    /// stands beside the old, is kept in `room` (reserved the first time) before it is taken. Once taken, `room` keeps
    /// what the buffer could then still be filled with, until the next step. A buffer that stays within
    /// `UNWEIGHED_BUFFER` grows without asking: the headroom holds it. False, with nothing changed, where the step does
    /// not fit.
    bool make_room(std::string& text, size_t more, size_t limit, std::optional<Reservation>& room);
    /// The same on the process's own account, which a buffer that stays within `UNWEIGHED_BUFFER` never touches.
    static bool make_room_in_process(std::string& text, size_t more, size_t limit, std::optional<Reservation>& room);
    static constexpr size_t UNWEIGHED_BUFFER = size_t{1} << 20;

    /// For engines, as they allocate: `bytes` more, which is false where the process has no room for them. What is
    /// drawn counts beside every measure until `placed` says that it is allocated: another thread may measure the
    /// process between the draw and the allocation.
    bool draw(size_t bytes);
    /// Of what was drawn, `bytes` are allocated now, and written, so that the process's measures see them.
    void placed(size_t bytes);
    /// What was drawn and is not held any more.
    void give_back(size_t bytes);

    /// Waits until another unit gives something back, up to `until`, for work that found no room and may try again:
    /// false where no other unit is at work to give back (one that waits for room is not), and where `until` passes.
    /// `own` is the caller's reservation, if it holds one, which is no other unit's.
    bool wait_for_release(std::optional<Clock::time_point> until, const Reservation* own = nullptr);

    /// What the process held and might hold when it was last measured, for messages. Measures again first.
    ProcessMemory measure();
    /// Why there is no room, for a refusal's message: what the process holds of its bound, and how much of that the
    /// units at work and the engines hold. Measures again first.
    std::string holders();

    /// What the process keeps free of every reservation and engine, for the allocations of its own that no unit
    /// reckons: messages, small copies, the stacks of its threads. A sixteenth of the bound for the many threads of a
    /// batch or a server, and a sixty-fourth where the process works on `one_page`.
    static size_t headroom(size_t bound, bool one_page = false);
    /// The process works on one page at a time, on a few threads, and all that the page can make large is drawn: what
    /// no unit reckons is a few megabytes, however large the bound, and its headroom is the smaller one.
    void works_on_one_page();

private:
    friend class MemoryUnit;

    /// What `make_room` grows `text` to for `more` bytes: its own capacity where they fit there.
    static size_t next_capacity(const std::string& text, size_t more, size_t limit);
    /// Whether `more` fits now, by the last measure and what was drawn and reserved since; the lock is held.
    /// `block` is the largest single block of `more`, and `own_block` what the asker's reservation keeps of the blocks.
    /// A block `mapped_anew` is one that the allocator does not place.
    bool fits(size_t more, size_t block, size_t own_block = 0, bool mapped_anew = false) const;
    void remeasure();
    /// Tells the allocator how much of what the bound leaves unmapped no block has been promised: what was drawn since
    /// the last measure and the blocks that reservations keep room for. The lock is held.
    void tell_allocator() const;
    /// Whether `more` fits by a new measure, once the blocks that engines are mapping now are placed; the lock is held.
    bool fits_once_mapped(std::unique_lock<std::mutex>& lock, size_t more, size_t block);
    /// Keeps what is unplaced among what was drawn since the last measure, after a give-back; the lock is held.
    void count_unplaced_as_drawn();
    void release(size_t bytes, size_t block);
    /// Tells the waiters that something was given back; the lock is held.
    void notify_released();
    /// Waits, the lock held, until `bytes` fit or `until` passes, while reservations are held or units other than
    /// `own` are at work and not waiting as well, since those may give back. While they may, what is given back goes
    /// to those that have waited longest: `bytes` fit only beside what the waiters before it ask for. Whether they fit.
    bool wait_for_room(std::unique_lock<std::mutex>& lock, size_t bytes, size_t block,
                       std::optional<Clock::time_point> until, const MemoryUnit* own);
    Reservation kept(size_t bytes, size_t block);

    std::function<ProcessMemory()> measure_;
    /// Whether this is the process's own account, whose promises the allocator is told of.
    bool tells_allocator_ = false;
    bool one_page_ = false;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    ProcessMemory measured_;
    /// What engines and units have drawn now, and what of it the last measure counts: all that was placed by then.
    size_t drawn_ = 0;
    size_t drawn_at_measure_ = 0;
    /// Of `drawn_`, what is not placed yet, which no measure counts; of that, what engines are allocating now.
    size_t unplaced_ = 0;
    size_t mapping_ = 0;
    size_t reserved_ = 0;
    size_t reservations_ = 0;
    /// What the allocator maps for the large single blocks that reservations keep room for.
    size_t reserved_blocks_ = 0;
    /// What units have drawn, of `drawn_`, and how many units are at work.
    size_t drawn_by_units_ = 0;
    size_t units_ = 0;
    /// The units whose holders wait for room.
    size_t waiting_units_ = 0;
    /// What each waiter asks for, in the order they came: each is kept on its waiter's stack.
    struct Waiter {
        size_t bytes;
        Waiter* next = nullptr;
    };
    Waiter* waiters_ = nullptr;
    uint64_t releases_ = 0;
};

/// What one unit of work (a transfer, the requests of a page's scripts) holds on an account, weighed as it grows, and
/// given back when the unit ends; while it lives it counts as at work, which others that wait for room wait for. A
/// refused draw is the unit's own failure, never the process's. Any thread may draw on it: a transfer's body arrives on
/// the transfer loop's thread.
class MemoryUnit {
public:
    explicit MemoryUnit(MemoryAccount& account = MemoryAccount::process());
    MemoryUnit(const MemoryUnit&) = delete;
    MemoryUnit& operator=(const MemoryUnit&) = delete;
    ~MemoryUnit();

    /// `bytes` more: false, with nothing drawn, where the account has no room for them and `beside` more, which is not
    /// drawn. They count beside every measure until they are placed, or given back.
    bool draw(size_t bytes, size_t beside = 0);
    /// Of what was drawn, `bytes` are allocated now, where a measure sees them: under a limit on the address space once
    /// they are mapped, and otherwise once they are written.
    void placed(size_t bytes);
    /// What was drawn and is not held any more; what of it was placed goes first.
    void give_back(size_t bytes);
    /// What it has drawn and not given back.
    size_t held() const;
    /// Passes up to `bytes` of what it has drawn and placed to an engine, whose draw they are from then on, so that the
    /// account goes on counting them once as the engine takes over what they hold. Gives what passed.
    size_t hand_over(size_t bytes);
    MemoryAccount& account() const { return account_; }

private:
    /// `give_back`, the account's lock held.
    void take_back(size_t bytes);

    MemoryAccount& account_;
    size_t drawn_ = 0;
    size_t unplaced_ = 0;
};

} // namespace mavo
