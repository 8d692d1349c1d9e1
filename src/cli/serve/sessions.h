#pragma once

#include "base/result.h"
#include "engine/js_engine.h"
#include "net/fetch_engine.h"
#include "page/page.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The pages that the server keeps open between requests. Requests are handled one at a time, on one thread, so
// nothing here is locked.
namespace mavo::cli::serve {

inline constexpr size_t MAX_OPEN_PAGES = 32;

/// One open page, and the engine its scripts run in once a method needs them.
struct PageSession {
    PageSession(page::AnalyzedPage fetched, std::vector<std::string> inject)
        : page(std::move(fetched)), inject_scripts(std::move(inject)) {}

    /// A new document in the same session: the engine and the scripts to inject stay; what the old document's
    /// scripts did wrong goes with it.
    void replace_page(page::AnalyzedPage fetched) {
        page = std::move(fetched);
        script_failures.clear();
    }

    /// The engine hands its failures over only once, so they are gathered here, where every later request still
    /// sees them.
    void keep_script_failures() { std::ranges::move(engine->script_failures(), std::back_inserter(script_failures)); }

    std::optional<engine::JsEngine> engine;
    /// Its `html` is the document its `actions` were built from, so that both always go together.
    page::AnalyzedPage page;
    std::vector<std::string> inject_scripts;
    std::vector<engine::ScriptFailure> script_failures;
};

class ServeState {
public:
    explicit ServeState(net::FetchEngine fetcher) : fetcher_(std::move(fetcher)) {}

    const net::FetchEngine& fetcher() const { return fetcher_; }

    /// "p1", "p2", ...: never the same twice in a process.
    std::string new_page_id() { return "p" + std::to_string(++page_counter_); }

    /// Stores the session and makes it the active page. Beyond `MAX_OPEN_PAGES`, the one stored longest ago goes,
    /// however recently it was used.
    void store(const std::string& page_id, PageSession session);

    /// Null when no session has that id.
    PageSession* find(const std::string& page_id);

    /// Whether there was such a session. The active page is cleared when it was that one.
    bool close(const std::string& page_id);

    const std::optional<std::string>& active_page() const { return active_; }

    /// The page named, or else the active one, with its engine made and its page loaded there on first use.
    Result<PageSession*> script_session(const std::optional<std::string>& page_id);

private:
    net::FetchEngine fetcher_;
    std::map<std::string, PageSession> sessions_;
    /// Newest first.
    std::deque<std::string> open_order_;
    uint64_t page_counter_ = 0;
    std::optional<std::string> active_;
};

} // namespace mavo::cli::serve
