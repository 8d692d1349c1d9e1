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

    MemoryCharge(MemoryCharge&& other) noexcept : runtime_(other.runtime_), bytes_(std::exchange(other.bytes_, 0)) {}
    MemoryCharge& operator=(MemoryCharge other) noexcept;
    ~MemoryCharge() { shrink(bytes_); }

    size_t bytes() const { return bytes_; }

    /// Where the limit would be passed, these throw the engine's out-of-memory error and change nothing.
    Result<> grow(size_t bytes);
    Result<> resize(size_t bytes);
    void shrink(size_t bytes);
    /// Counts memory that is held already and cannot be refused: the script heap keeps what is left, if anything.
    void take(size_t bytes);

private:
    bool try_grow(size_t bytes);
    void record(size_t bytes);

    Runtime* runtime_;
    size_t bytes_ = 0;
};

} // namespace mavo::js
