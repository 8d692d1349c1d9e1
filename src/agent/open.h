#pragma once

#include "artifact/trace_executor.h"
#include "engine/js_engine.h"
#include "net/fetch_engine.h"
#include "page/page.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The operations that agents drive, for the verbs, the server, the batch runner and plans alike. Each returns what it
// found and prints nothing.
namespace mavo::agent {

/// What the page's own scripts did to a page that is reported as fetched.
struct ScriptSummary {
    std::vector<engine::ScriptFailure> failures;
    uint64_t console_errors_count = 0;
    /// The engine could not be built or the page not loaded, so that `failures` holds one "hydrate failed: " entry.
    /// Such a page is partial whatever it holds.
    bool hydrate_failed = false;
};

/// The one failure of a document load that replaces the page's own script failures.
engine::ScriptFailure hydrate_failure(const engine::JsEvalError& error);

/// What injected scripts make of the page.
struct Hydration {
    /// `document.title` when it holds more than white space.
    std::optional<std::string> title;
    std::string text;
    std::vector<engine::ConsoleMessage> console;
    /// Whether the text is that of the first `html::MARKUP_CAP` bytes of the markup, or of its first `html::NODE_CAP`
    /// nodes, and whether console entries were left out at their cap.
    bool markup_cut = false;
    bool nodes_cut = false;
    bool console_cut = false;
};

struct OpenOptions {
    /// Run before the page's scripts, in this order. With any, a failing load fails the whole operation.
    std::vector<std::string> inject_scripts;
    /// Links of the same origin to follow, how far and how many a page; none at depth 0.
    uint8_t explore_depth = 0;
    uint64_t link_cap = 20;
};

struct OpenedPage {
    /// As fetched: `open` reports the static page, whatever its scripts did.
    page::AnalyzedPage page;
    ScriptSummary scripts;
    /// Only with injected scripts.
    std::optional<Hydration> hydrated;
};

/// Why `open_page` gave nothing.
struct OpenError {
    enum class Kind {
        Fetch,
        /// Only with injected scripts.
        EngineCreation,
        /// Only with injected scripts: the load, or one of those scripts, failed.
        Load,
        /// Waiting on the page, or acting on it, failed.
        Wait,
    };

    Kind kind = Kind::Fetch;
    std::optional<net::FetchError> fetch;
    std::optional<engine::JsEvalError> script;
};

/// Fetches `url`, follows its links as asked, and runs its scripts, linked ones included, in an engine that reaches
/// the network live through `fetcher` and shares its cookie jar. The engine needs a stack of `Thread::STACK_SIZE`, as
/// every verb's thread has.
Result<OpenedPage, OpenError> open_page(const net::FetchEngine& fetcher, std::string_view url,
                                        const OpenOptions& options);

} // namespace mavo::agent

namespace mavo::agent {

/// How a receipt's trace loads its pages: afresh, through `fetcher`, without scripts.
artifact::PageOpener receipt_page_opener(const net::FetchEngine& fetcher);

} // namespace mavo::agent
