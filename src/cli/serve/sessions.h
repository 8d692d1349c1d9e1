#pragma once

#include "agent/surfaces.h"
#include "base/deadline.h"
#include "base/result.h"
#include "cli/engines.h"
#include "engine/engine_thread.h"
#include "engine/js_engine.h"
#include "net/fetch_engine.h"
#include "page/page.h"
#include "search/setup.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The pages that the server keeps open between requests. Requests are handled one at a time, so nothing here is
// locked: a method on a page runs on that page's own thread, where its engine is created, run and freed, while the
// server's waits.
namespace mavo::cli::serve {

inline constexpr size_t MAX_OPEN_PAGES = 32;

/// What all open pages may hold together: their engines, each by its own measure against its memory limit, and what
/// the server keeps of each beside its engine (the page model, and the parse of its last read). Engines given up on
/// count too, until their threads have freed them.
inline constexpr size_t ENGINE_BUDGET = size_t{2} << 30;

/// `ENGINE_BUDGET`, or half of the tightest bound the system sets on the process's memory (`process_memory`) where that
/// is less: the rest is for what the pages' measures leave out, chiefly the allocator's reserves and the threads'
/// stacks, so that engines left running are refused room before the process runs out of memory.
size_t engine_budget_within_bounds();

/// What a new engine's thread and the server's own work take beside the engine and its page.
inline constexpr size_t BESIDE_AN_ENGINE = size_t{32} << 20;

/// The memory limit of a new engine while engines left running hold memory: what the budget leaves it
/// (`budget_room`), and what the process's own room (`process_room`, by the system's measure) leaves once its page is
/// parsed and compiled (twice `page_memory`, the engine's parse beside the server's) and `BESIDE_AN_ENGINE` is set
/// aside, halved, since an engine really takes up to twice what it counts (the allocator's pages, the copies that
/// growing buffers leave); at most an engine's limit.
size_t engine_limit_within(size_t budget_room, size_t process_room, size_t page_memory);

/// How long a method that fetches or runs a page may take, its fetches and its scripts together.
inline constexpr std::chrono::milliseconds METHOD_LIMIT = std::chrono::seconds(30);
/// How long a page's scripts go on past the method's limit, which ends their requests: long enough for a script that
/// waited for an answer to take in its failure and end, as it would where the answer's server cannot be reached.
inline constexpr std::chrono::milliseconds SCRIPT_GRACE = std::chrono::milliseconds(250);

/// One open page, and the engine its scripts run in once a method needs them.
struct PageSession {
    PageSession(page::AnalyzedPage fetched, std::vector<std::string> inject)
        : page(std::move(fetched)), inject_scripts(std::move(inject)) {}
    PageSession(PageSession&&) noexcept = default;
    PageSession& operator=(PageSession&&) = delete;
    /// The engine ends on the thread it lived on.
    ~PageSession() {
        if (thread && engine)
            thread->run([this] { engine.reset(); });
    }

    /// A new document in the same session: the engine and the scripts to inject stay; what the old document's
    /// scripts did wrong, and what `read` saw of it, go with it.
    void replace_page(page::AnalyzedPage fetched) {
        page = std::move(fetched);
        script_failures.clear();
        console.clear();
        live_actions.reset();
    }

    /// What the element actions resolve refs and locators against.
    const html::Document& actions_document() const { return live_actions ? live_actions->document : page.document; }
    const page::ActionList& actions() const { return live_actions ? live_actions->actions : page.actions; }

    /// The engine hands its failures over only once, so they are gathered here, where every later request still
    /// sees them.
    void keep_script_failures() { std::ranges::move(engine->script_failures(), std::back_inserter(script_failures)); }

    /// The same for the console, which `read` and `wait` see whole however often they look: `taken` is added to what
    /// was taken before, and all of it given back.
    const std::vector<engine::ConsoleMessage>& keep_console(std::vector<engine::ConsoleMessage> taken) {
        std::ranges::move(taken, std::back_inserter(console));
        return console;
    }

    /// Where the methods on this page run, from the first that needs its engine.
    std::unique_ptr<engine::EngineThread> thread;
    std::optional<engine::JsEngine> engine;
    /// When a method last used the page, by the server's count of such uses.
    uint64_t last_used = 0;

    /// Takes the measures below, on the page's own thread once it has an engine.
    void measure();
    /// What the engine held, and whether it had been stopped in the middle of page code, when a method last left it:
    /// an engine changes only while a method runs it, so the server can count it without reaching into it.
    size_t engine_memory = 0;
    bool stopped = false;
    /// What the page model and the parse of the last read hold, by the sizes of their parts.
    size_t page_memory = 0;

    /// Its `html` is the document its `actions` were built from, so that both always go together.
    page::AnalyzedPage page;
    std::vector<std::string> inject_scripts;
    std::vector<engine::ScriptFailure> script_failures;
    /// Emptied by each evaluation, as the engine's console is.
    std::vector<engine::ConsoleMessage> console;

    /// The live document's action list as the last `read` built it, with the parse it was built from, so that a
    /// locator is matched and counted in the same markup as the refs it yields.
    struct LiveActions {
        html::Document document;
        page::ActionList actions;
    };
    std::optional<LiveActions> live_actions;
};

inline constexpr size_t MAX_READ_SNAPSHOTS = 8;

/// The latest snapshot that `read` took of each URL, for a later `since` to compare with.
class ReadSnapshots {
public:
    /// The delta between the snapshot stored for `url` and `snapshot`, or null without `since`; then `snapshot` is
    /// stored for `url`, newest first. A `since` other than the stored hash finds no baseline.
    Json exchange(const std::string& url, const std::optional<std::string>& since, agent::PageSnapshot snapshot);

private:
    struct Entry {
        std::string url;
        agent::PageSnapshot snapshot;
    };
    std::deque<Entry> entries_;
};

class ServeState {
public:
    /// `search` says where the `search` method's requests go; `method_limit` bounds each method that fetches or runs
    /// a page, and `engine_budget` what all pages hold together; `engine_hook` sees each engine made.
    explicit ServeState(net::FetchEngine fetcher, search::SearchSetup search = {},
                        std::chrono::milliseconds method_limit = METHOD_LIMIT, size_t engine_budget = ENGINE_BUDGET,
                        EngineHook engine_hook = {})
        : fetcher_(std::move(fetcher)), search_(std::move(search)), method_limit_(method_limit),
          engine_budget_(engine_budget), engine_hook_(std::move(engine_hook)) {}

    const net::FetchEngine& fetcher() const { return fetcher_; }
    /// The fetcher of the method under way, whose requests end by its deadline.
    net::FetchEngine page_fetcher() const { return deadline_ ? fetcher_.within(*deadline_) : fetcher_; }

    std::chrono::milliseconds method_limit() const { return method_limit_; }
    /// Of the method under way, if it has one. Every engine it starts or uses stops its scripts there.
    void set_deadline(std::optional<Deadline> deadline) { deadline_ = deadline; }

    const search::SearchSetup& search_setup() const { return search_; }

    /// "p1", "p2", ...: never the same twice in a process.
    std::string new_page_id() { return "p" + std::to_string(++page_counter_); }

    /// Stores the session and makes it the active page. Beyond `MAX_OPEN_PAGES`, the one stored longest ago goes,
    /// however recently it was used.
    void store(const std::string& page_id, PageSession session);

    /// Null when no session has that id.
    PageSession* find(const std::string& page_id);

    /// Whether there was such a session. The active page is cleared when it was that one.
    bool close(const std::string& page_id);

    /// Runs `work` on the page's thread, or on this one without a page or when no page has that id, and measures the
    /// page there afterwards. Gives false when it gave up on the work, whose page code had not come back from its
    /// deadline: the page is then closed, and its session and engine are left to its thread. Fails when the thread
    /// cannot start.
    Result<bool> run_on_page(const std::optional<std::string>& page_id, const std::function<void()>& work);

    /// Closes the page if its engine was stopped in the middle of page code, which may have left it in any state.
    bool close_if_stopped(const std::string& page_id);

    const std::optional<std::string>& active_page() const { return active_; }

    /// The page named, or else the active one; not yet looked up.
    Result<std::string> chosen_page(const std::optional<std::string>& page_id) const;

    /// Fails for an id that no session has. Counts the session as used now.
    Result<PageSession*> session(const std::string& page_id);

    /// Makes the engine stop its scripts at the method's deadline, or never without one.
    void bound(engine::JsEngine& engine) const;

    /// Closes other pages, the least recently used first, until they leave room within the budget for what this
    /// session's page holds and, `with_engine`, for its engine to reach its memory limit. The active page is never
    /// closed for it. Counts the session as used now.
    void make_room_for(PageSession& session, bool with_engine);

    /// Makes the session's engine and loads its page there, unless that was done before; either way it is bound, and
    /// room is made for it first. A new engine may hold what room is left, by the budget and by what the process
    /// really holds (`engine_limit_within`), up to an engine's limit; it fails when engines given up on leave it less
    /// than `SMALLEST_ENGINE_SHARE`.
    Result<> start_engine(PageSession& session);

    /// The page named, or else the active one, with its engine started. The scripts are first added to those that
    /// the engine is to run, which only a session without an engine yet accepts.
    Result<PageSession*> script_session(const std::optional<std::string>& page_id,
                                        const std::vector<std::string>& inject_scripts = {});

    ReadSnapshots& read_snapshots() { return read_snapshots_; }

private:
    net::FetchEngine fetcher_;
    search::SearchSetup search_;
    std::chrono::milliseconds method_limit_;
    size_t engine_budget_;
    EngineHook engine_hook_;
    std::optional<Deadline> deadline_;
    std::map<std::string, PageSession> sessions_;
    /// Newest first.
    std::deque<std::string> open_order_;
    uint64_t page_counter_ = 0;
    uint64_t use_counter_ = 0;
    std::optional<std::string> active_;
    /// Outlives the pages: closing one leaves its snapshots.
    ReadSnapshots read_snapshots_;
};

} // namespace mavo::cli::serve
