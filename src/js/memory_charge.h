#pragma once

#include "base/memory_account.h"
#include "js/value.h"

namespace mavo::js {

/// Counts native memory whose size a page chooses against the runtime's memory limit, for as long as this lives. Keep
/// it beside the memory, and grow it before allocating. It must be destroyed before or with its runtime.
class MemoryCharge {
public:
    explicit MemoryCharge(Runtime& runtime) : runtime_(&runtime) {}
    static Result<MemoryCharge> of(Runtime& runtime, size_t bytes);
    /// The same for bytes that `holder` has drawn on the process's account and holds now, such as a body that has
    /// arrived: its draw passes to the runtime, so that the process counts them once, and is not asked for them again.
    static Result<MemoryCharge> of_held(Runtime& runtime, size_t bytes, MemoryUnit& holder);
    /// The same for a copy of `bytes` while it is made, beside what it is made from, so that a page's text of any
    /// length ends in the page's out-of-memory error rather than the process's. A short one, which the process's
    /// headroom holds, is not charged.
    static Result<MemoryCharge> for_copy(Runtime& runtime, size_t bytes);

    MemoryCharge(MemoryCharge&& other) noexcept : runtime_(other.runtime_), bytes_(std::exchange(other.bytes_, 0)) {}
    MemoryCharge& operator=(MemoryCharge other) noexcept;
    ~MemoryCharge() { shrink(bytes_); }

    size_t bytes() const { return bytes_; }

    /// Where the limit would be passed, these throw the engine's out-of-memory error and change nothing.
    Result<> grow(size_t bytes);
    /// The same for a buffer about to be made as one block, which the allocator may map on its own where it is large:
    /// the process is asked for it whole, beside what the runtime drew ahead for small ones.
    Result<> grow_block(size_t bytes);
    Result<> resize(size_t bytes);
    void shrink(size_t bytes);
    /// Counts memory that is held already and cannot be refused: the script heap keeps what is left, if anything.
    void take(size_t bytes);

private:
    Result<> grow(size_t bytes, bool block);
    bool try_grow(size_t bytes, bool block);
    void record(size_t bytes);

    Runtime* runtime_;
    size_t bytes_ = 0;
};

} // namespace mavo::js
