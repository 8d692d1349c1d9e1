#pragma once

#include "base/url.h"
#include "engine/eval_error.h"
#include "engine/script_report.h"
#include "web/console.h"
#include "web/fetch_mode.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mavo::html {
class Document;
class Keeper;
} // namespace mavo::html

// What is done to a loaded page is in engine/session.h (click, type, submit) and engine/wait.h.
namespace mavo::engine {

using web::ConsoleMessage;
using web::FetchMode;

struct EngineState;

struct EngineOptions {
    /// Decides every value of `Math.random()`.
    uint64_t seed = 0;
    /// Without one there is no `fetch`, no `XMLHttpRequest` and no `form.submit()`.
    std::optional<FetchMode> fetch_mode;
    /// What `document.cookie` reads and writes; a fresh one when null.
    std::shared_ptr<net::CookieJar> cookie_jar;
    /// What the engine may hold, its script heap and the native memory charged to it together; without it, what
    /// `js::Limits` says.
    std::optional<size_t> memory_limit;
};

struct EvalOutcome {
    Json value;
    std::vector<ConsoleMessage> console;
};

/// One emulated page: a script runtime with a virtual clock, a seeded random source and the browser environment.
/// Page code runs only inside these calls. An engine stays on the thread that created it, which must be a `Thread`,
/// for its stack; a thread may have any number of them. It is used and freed there too: every member below asserts
/// it, where assertions are on.
class JsEngine {
public:
    static EvalResult<JsEngine> create(EngineOptions options = {});

    /// An engine in the fetcher's cassette mode, with a fresh cookie jar and the page loaded without linked scripts.
    /// Its scripts, the page's first ones included, stop at `deadline`.
    static EvalResult<JsEngine> new_with_fetch(std::string_view html, const Url& url, uint64_t seed,
                                               const net::FetchEngine& fetcher,
                                               std::chrono::steady_clock::time_point deadline);

    JsEngine(JsEngine&&) noexcept;
    JsEngine& operator=(JsEngine&&) noexcept;
    ~JsEngine();

    /// Stops page code that is still running `grace` after `deadline`, in a way that it cannot catch. The call that ran
    /// it fails as `Interrupted`, and so does every later one until the deadline is replaced. The requests of page code
    /// end by the deadline itself: each gets what is left of the time when its turn comes, and those still queued at
    /// the deadline fail as timed out; the answers that came by then are delivered, their reactions run within the
    /// grace, and the call that carried them out then fails as `Interrupted`. On an `EngineThread`, page code not back
    /// `LAST_RESORT_GRACE` after the deadline and its grace is given up on.
    void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline,
                      std::chrono::milliseconds grace = {});

    /// The same, once `should_stop` answers true. It is asked now and then while page code runs, on this thread, and
    /// may read what another thread sets.
    void set_interrupt_handler(std::function<bool()> should_stop);

    /// Whether page code was stopped since the deadline or the handler was last set. Such an engine may hold the
    /// half-done work of a script that did not expect to end there.
    bool interrupted() const;

    /// Makes `html` the document, runs `inject_scripts` and then the page's scripts, and pumps. The console and the
    /// script failures then hold what this load wrote. A page script that fails does not fail the load. A `keeper`,
    /// when given, is asked for what the parse of `html` takes, as it grows.
    EvalResult<ScriptRunReport> load_document(std::string_view html, const Url& url, FetchPolicy policy,
                                              std::span<const std::string> inject_scripts = {},
                                              html::Keeper* keeper = nullptr);

    /// Loads another page, without its linked scripts; globals, timers, modules and cookies carry over. After a
    /// failure the engine is still usable, and `url`, `document` and `document_html` tell of the old page.
    EvalResult<ScriptRunReport> navigate(std::string_view html, const Url& url);

    /// These four need a loaded document. `script_report` is that of `load_document`, whatever was navigated to.
    const Url& url() const;
    const html::Document& document() const;
    /// The markup of the document, of at most `html::MARKUP_CAP` bytes and one more: a text longer than the cap tells
    /// that the document went on past it. A `keeper`, when given, is asked for it as it grows.
    std::string document_html(html::Keeper* keeper = nullptr) const;
    const ScriptRunReport& script_report() const;

    const std::optional<FetchMode>& fetch_mode() const;

    /// Empties the console, runs `source` as a sloppy script, settles the promises in its value and pumps. The value
    /// of a promise that stays pending is null. The outcome's console is a copy: the engine keeps it too.
    EvalResult<EvalOutcome> eval(std::string_view source);

    /// The same, but the console is only added to.
    EvalResult<Json> eval_keeping_console(std::string_view source);

    /// The two above, for the rest of this folder: `work` runs page code in its own way (such as a function of a
    /// support script) and settles its value, and it is then treated as `source` would be.
    using PageWork = std::function<EvalResult<Json>()>;
    EvalResult<EvalOutcome> eval_with(const PageWork& work);
    EvalResult<Json> eval_with_keeping_console(const PageWork& work);

    /// Runs promise jobs, queued requests and the timers already due until the page is at rest. Page time stands
    /// still. Gives the number of requests carried out.
    EvalResult<uint64_t> pump_pending_requests();

    /// Moves page time on, running each timer that falls due at its own time. Nothing else moves it.
    EvalResult<> fire_due_timers(uint64_t advance_ms);

    uint64_t virtual_now_ms() const;
    size_t pending_timer_count() const;

    /// These two hand over what has gathered, and leave nothing behind.
    std::vector<ConsoleMessage> console_messages();
    /// Whether entries were left out at `web::CONSOLE_CAP` since the console was last emptied by a load or an
    /// evaluation, however often it was handed over in between.
    bool console_cut() const;

    /// What the engine holds against its memory limit: its script heap, and the native memory charged to it.
    size_t memory_in_use() const;
    std::vector<ScriptFailure> script_failures();

    /// For the rest of this folder.
    EngineState& state();

private:
    struct Impl;

    explicit JsEngine(std::unique_ptr<Impl> impl);

    /// The insides, asked for on the thread that created the engine.
    Impl& own() const;

    std::unique_ptr<Impl> impl_;
};

} // namespace mavo::engine
