#pragma once

#include "base/memory_account.h"
#include "html/document.h"

#include <cstddef>
#include <string_view>

// A verb of one page keeps no room for its page before it is analysed, as a batch's rows and the server's pages do:
// what the page's analyses and the answer made of them take is drawn on the process's account as it grows instead,
// and the verb ends where a draw finds no room, before the process's own allocations can fail.
namespace mavo::page {

/// The room of the page that a thread works on, while one lives there: each analysis and answer made on that thread
/// asks it for what it takes (`here`), as the keeper of the analysis's document and of what is made of it.
class PageRoom final : public html::Keeper {
public:
    /// What is told of a draw that finds no room: "no room for the page of N bytes: …", which tells what holds the
    /// memory. It does not return.
    using Refused = void (*)(std::string_view message);

    /// Refuses at once where the process has no room left even for a small page.
    explicit PageRoom(Refused refused);
    PageRoom(const PageRoom&) = delete;
    PageRoom& operator=(const PageRoom&) = delete;
    ~PageRoom();

    /// This thread's, where one lives; otherwise none.
    static PageRoom* here();

    /// Refuses where the process has no room left even for a small page, as it starts: again once the verb has mapped
    /// more of its own, the stack of a thread that watches it, say.
    void refuse_without_room() const;

    /// Of the page of `markup` bytes from now on, as a refusal tells it.
    void about(size_t markup) { markup_ = markup; }
    void reserve(size_t bytes) override;
    void poll() override {}
    bool counts_freed() const override { return false; }
    /// All that was asked for since it began.
    size_t asked() const { return asked_; }
    /// All that was asked for is held now, which the process's measure counts from here on: the draws go back. Of what
    /// is asked for after, the first megabyte is not drawn: the headroom holds what a small page takes.
    void settle();

private:
    /// Tells `refused_` what holds the memory.
    void refuse() const;

    MemoryUnit unit_;
    Refused refused_;
    size_t markup_ = 0;
    size_t asked_ = 0;
    /// What had been asked for when the draws last went back.
    size_t settled_ = 0;
    /// Drawn and not asked for yet.
    size_t ahead_ = 0;
};

} // namespace mavo::page
