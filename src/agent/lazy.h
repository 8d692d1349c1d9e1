#pragma once

#include "engine/js_engine.h"
#include "page/actions.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Signs that a read page holds more than its first document shows, and the loop that brings that content in.
namespace mavo::agent {

struct LazyHints {
    struct Control {
        std::string ref;
        /// The action's name without the white space around it.
        std::string text;
    };

    /// Elements that page observers watch and have not been told about.
    uint64_t intersection_observers_pending = 0;
    std::vector<Control> load_more_actions;
    std::optional<Control> pagination_next;
    uint64_t lazy_images = 0;
    /// Class names of infinite lists, and "data-virtualized", each once.
    std::vector<std::string> infinite_scroll_signals;
    bool more_content_likely = false;
};

/// `html` is the engine's document, and `actions` its action graph. The one evaluation keeps the console.
LazyHints detect_lazy_hints(engine::JsEngine& engine, std::string_view html, const page::ActionList& actions);

Json lazy_hints_to_json(const LazyHints& hints);

struct SettleReport {
    uint64_t iterations = 0;
    /// "no_lazy_content", "timeout", "max_iterations" or "dom_quiet".
    std::string stop_reason;
    uint64_t elapsed_ms = 0;
    /// "snap:" and 16 hexadecimal digits of the final document's hash.
    std::string final_content_hash;
};

/// What of the page the settle loop works on, and leaves as the last iteration found it. The console only grows.
struct SettleState {
    std::string html;
    /// The parse of `html`, and its action graph.
    html::Document document;
    page::ActionList actions;
    LazyHints hints;
    std::vector<engine::ConsoleMessage> console;
};

/// While more content is likely: tells the page's observers that every element is in view, clicks the first
/// load-more control, waits for the document to settle and reads it back. It stops when an iteration changes
/// nothing, after 10 iterations or after 15 s. A failed step is written to `warnings` and does not stop it.
SettleReport settle_lazy_content(engine::JsEngine& engine, SettleState& state, std::vector<std::string>& warnings);

Json settle_report_to_json(const SettleReport& report);

/// Runs the page's pending work until its document has stood still for 200 ms, or for at most 2 s.
void wait_for_dom_quiet(engine::JsEngine& engine);

/// "snap:" and the first 16 hexadecimal digits of the BLAKE3 of `html`.
std::string content_snapshot(std::string_view html);

} // namespace mavo::agent
