#pragma once

#include "html/document.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace mavo::html {

/// What work done for a page, such as a compile, asks of a keeper that is not the document's own: room before
/// anything it builds grows, and a poll every `POLL_INTERVAL` steps. Without a keeper it asks nobody. A refusal or an
/// interrupt leaves the keeper's exception to unwind the work.
class WorkBudget {
public:
    explicit WorkBudget(Keeper* keeper) : keeper_(keeper), counts_freed_(keeper && keeper->counts_freed()) {}

    void reserve(size_t bytes) {
        const size_t reused = counts_freed_ ? std::min(bytes, freed_) : 0;
        freed_ -= reused;
        if (keeper_ && bytes > reused)
            keeper_->reserve(bytes - reused);
    }

    /// Before `items`, a vector or a string, takes `count` more. The buffer it may move to is asked for whole, while
    /// the one it leaves is still held; what that one held is then used up before the keeper is asked again, where the
    /// keeper counts it.
    template <class Items>
    void make_room(Items& items, size_t count = 1) {
        if (items.capacity() - items.size() >= count)
            return;
        using T = typename Items::value_type;
        const size_t next = std::max(items.capacity() * 2, items.size() + count);
        reserve(next * sizeof(T));
        const size_t left = items.capacity() * sizeof(T);
        items.reserve(next);
        freed_ += left;
    }

    void step() {
        if (keeper_ && --steps_to_poll_ == 0) {
            steps_to_poll_ = Keeper::POLL_INTERVAL;
            keeper_->poll();
        }
    }

private:
    Keeper* keeper_;
    bool counts_freed_;
    /// Granted before and freed since.
    size_t freed_ = 0;
    uint32_t steps_to_poll_ = Keeper::POLL_INTERVAL;
};

} // namespace mavo::html
