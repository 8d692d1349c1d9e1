#pragma once

#include "agent/lazy.h"
#include "agent/open.h"
#include "agent/surfaces.h"

#include <optional>
#include <string>
#include <vector>

namespace mavo::agent {

struct ReadOptions {
    /// Linked scripts and the page's own requests; without it the page has no network objects at all.
    bool js_fetch = false;
    /// Runs the settle loop.
    bool complete = false;
    /// A load that fails gives the static page, marked as not whole, in place of a failure.
    bool best_effort = false;
    std::vector<std::string> inject_scripts;
};

/// A page as its scripts left it.
struct ReadPage {
    /// As fetched, with its inline data alone unless `hydrated` is none. Neither analysis keeps its parse.
    page::AnalyzedPage fetched;
    /// The analysis of the document after the scripts, as `page::Surfaces::Live`, or none when a best-effort load
    /// failed.
    std::optional<page::AnalyzedPage> hydrated;
    engine::ScriptRunReport script_report;
    /// Of the load, and of whatever ran after it.
    std::vector<engine::ConsoleMessage> console;
    /// Whether entries were left out at their cap.
    bool console_cut = false;
    ScriptSummary scripts;
    LazyHints hints;
    std::optional<SettleReport> settle;
    /// What went wrong in the settle loop, which went on.
    std::vector<std::string> warnings;
    /// The forms of the hydrated page, and its snapshot.
    FormsJson forms;
    std::optional<PageSnapshot> snapshot;
};

using ReadError = OpenError;

/// The document of an engine as its scripts have left it so far, settled first with `complete`.
struct LiveDocument {
    /// `document` and `actions` are of the same markup. Analysed as `page::Surfaces::Live`.
    page::AnalyzedPage page;
    /// What the engine had gathered, and what the reading added.
    std::vector<engine::ConsoleMessage> console;
    /// Whether entries were left out at their cap.
    bool console_cut = false;
    LazyHints hints;
    std::optional<SettleReport> settle;
    std::vector<std::string> warnings;
    /// Computed once: the snapshot hashes them where they stand, and a result that shows them takes them.
    FormsJson forms;
    PageSnapshot snapshot;
};

/// Reads the engine's document, analysed as the page at `url`, as `read_page` does once the page is loaded. Its script
/// failures stay in the engine.
LiveDocument read_live_document(engine::JsEngine& engine, std::string input_url, const Url& url, uint16_t http_status,
                                bool complete);

/// Fetches `url` and runs its inline scripts, and its linked ones with `js_fetch`, in an engine that shares the
/// fetcher's cookie jar. The engine needs a stack of `Thread::STACK_SIZE`, as every verb's thread has.
Result<ReadPage, ReadError> read_page(const net::FetchEngine& fetcher, std::string_view url,
                                      const ReadOptions& options);

} // namespace mavo::agent
