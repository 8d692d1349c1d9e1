#pragma once

#include "agent/open.h"
#include "base/deadline.h"
#include "engine/wait.h"

namespace mavo::agent {

struct WaitOptions {
    engine::PageWaitCondition condition;
    uint64_t timeout_ms = 30'000;
    std::vector<std::string> inject_scripts;
    /// Where the fetch and the scripts of the load stop, if anywhere: the waiting has its own time.
    std::optional<Deadline> load_deadline;
    /// Called once the page has loaded, as the waiting begins.
    std::function<void()> on_waiting;
};

struct WaitedPage {
    engine::WaitReport report;
    /// Counted over the load and the whole wait.
    ScriptSummary scripts;
};

using WaitError = OpenError;

/// Fetches `url`, runs its inline scripts and the injected ones, and waits on the page until the condition holds or
/// the time is up. A page with an error status is waited on all the same. The engine needs a stack of
/// `Thread::STACK_SIZE`, as every thread of ours has.
Result<WaitedPage, WaitError> wait_on_page(const net::FetchEngine& fetcher, const Url& url, const WaitOptions& options);

} // namespace mavo::agent
