#pragma once

#include "engine/js_engine.h"

#include <functional>
#include <variant>

namespace mavo::engine {

struct SelectorExists {
    std::string selector;
};

struct TextContains {
    std::string text;
};

/// Holds when the pattern is found anywhere in `location.href`.
struct UrlMatches {
    /// The message of a failure is the regular-expression engine's own.
    static Result<UrlMatches> compile(std::string pattern);

    std::string pattern;
    std::function<bool(std::string_view url)> matches;
};

/// Holds once no timer has been live and no fetch queued for this much page time.
struct NetworkIdle {
    uint64_t idle_window_ms = 500;
};

/// Lets page time pass, at once.
struct Time {
    uint64_t span_ms = 0;
};

using PageWaitCondition = std::variant<SelectorExists, TextContains, UrlMatches, NetworkIdle, Time>;

struct WaitReport {
    /// False when the time ran out.
    bool ok = false;
    /// As in "selector-exists #app".
    std::string condition;
    /// In page time.
    uint64_t elapsed_ms = 0;
    uint64_t wall_elapsed_ms_unsafe = 0;
};

/// Drives the page, 25 ms of page time for every 25 ms of sleep, until the condition holds or `timeout_ms` of wall
/// time have passed. It is tested at least once. Page code still running when the time is up has a second more to end
/// the poll under way; past that it is stopped, and the condition is tested once more on the document as it stands.
/// The engine's deadline is then the wait's. The console is only added to.
EvalResult<WaitReport> wait_until(JsEngine& engine, const PageWaitCondition& condition, uint64_t timeout_ms);

/// As in "selector-exists #app".
std::string condition_text(const PageWaitCondition& condition);

/// The members of the report, and "error": "timeout" when it is not ok.
Json wait_condition_report(const WaitReport& report);

} // namespace mavo::engine
