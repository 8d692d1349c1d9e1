#include "js/memory_charge.h"

#include "js/runtime.h"

#include <algorithm>

namespace mavo::js {

Result<MemoryCharge> MemoryCharge::of(Runtime& runtime, size_t bytes) {
    MemoryCharge charge(runtime);
    TRY(charge.grow(bytes));
    return charge;
}

Result<MemoryCharge> MemoryCharge::of_held(Runtime& runtime, size_t bytes, MemoryUnit& holder) {
    Runtime::Account& account = runtime.account_;
    // What the runtime has drawn, ahead of what it holds, now holds them too.
    if (account.process == &holder.account())
        account.drawn += holder.hand_over(bytes);
    return of(runtime, bytes);
}

Result<MemoryCharge> MemoryCharge::for_copy(Runtime& runtime, size_t bytes) {
    return bytes > MemoryAccount::UNWEIGHED_BUFFER ? of(runtime, bytes) : MemoryCharge(runtime);
}

MemoryCharge& MemoryCharge::operator=(MemoryCharge other) noexcept {
    std::swap(runtime_, other.runtime_);
    std::swap(bytes_, other.bytes_);
    return *this;
}

Result<> MemoryCharge::grow(size_t bytes) {
    return grow(bytes, false);
}

Result<> MemoryCharge::grow_block(size_t bytes) {
    return grow(bytes, true);
}

Result<> MemoryCharge::grow(size_t bytes, bool block) {
    if (try_grow(bytes, block))
        return {};
    // Charges do not move the collector's threshold, so garbage may be holding most of them.
    runtime_->collect_garbage();
    if (try_grow(bytes, block))
        return {};
    return runtime_->throw_out_of_memory();
}

Result<> MemoryCharge::resize(size_t bytes) {
    if (bytes > bytes_)
        return grow(bytes - bytes_);
    record(bytes);
    return {};
}

void MemoryCharge::shrink(size_t bytes) {
    record(bytes_ - std::min(bytes, bytes_));
}

void MemoryCharge::take(size_t bytes) {
    record(bytes_ + bytes);
}

bool MemoryCharge::try_grow(size_t bytes, bool block) {
    // What the script heap keeps for itself, so that the error about a refusal can still be made.
    constexpr size_t HEADROOM = 16 << 10;
    Runtime::Account& account = runtime_->account_;
    if (bytes > SIZE_MAX / 2 ||
        !(block && bytes > MemoryAccount::UNWEIGHED_BUFFER ? account.fits_block(bytes) : account.fits(bytes)))
        return false;
    // What is charged is held already.
    runtime_->account_.placed();
    const size_t charged = runtime_->account_.charged.load(std::memory_order_relaxed);
    const size_t uncharged = charged < runtime_->limits_.memory ? runtime_->limits_.memory - charged : 0;
    if (bytes >= uncharged || uncharged - bytes <= HEADROOM)
        return false;

    // QuickJS tells its heap's size only by walking it, but an allocation tells at once whether a limit is kept. The
    // bytes count first: the probe's own allocation would otherwise give back what was just drawn for them, which the
    // next would then draw again, beside what is held already.
    record(bytes_ + bytes);
    JS_SetMemoryLimit(runtime_->raw(), uncharged - bytes - HEADROOM);
    void* probe = js_malloc_rt(runtime_->raw(), 1);
    const bool fits = probe != nullptr;
    js_free_rt(runtime_->raw(), probe);
    record(fits ? bytes_ : bytes_ - bytes);
    return fits;
}

// The script heap may use whatever is not charged; a limit of 0 would mean none, so nothing left is 1 byte.
void MemoryCharge::record(size_t bytes) {
    std::atomic<size_t>& count = runtime_->account_.charged;
    const size_t charged = count.load(std::memory_order_relaxed) + bytes - std::exchange(bytes_, bytes);
    count.store(charged, std::memory_order_relaxed);
    const size_t memory = runtime_->limits_.memory;
    JS_SetMemoryLimit(runtime_->raw(), charged < memory ? memory - charged : 1);
}

} // namespace mavo::js
