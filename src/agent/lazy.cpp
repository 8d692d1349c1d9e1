/*
 * Judges whether a loaded page has more content to give and, if so, coaxes it out in rounds.
 * Detection combines one script evaluation, the names and rel values of the actions, and pattern
 * searches over the markup. Each round flushes the observers, clicks a load-more control, waits
 * for quiet, reads the document back and detects again, so the next click uses refs from the
 * latest reading. Change is judged throughout by comparing short hashes of the serialized
 * document. The caller fills the state, hints included, before the loop starts.
 */
#include "agent/lazy.h"

#include "agent/locate.h"
#include "base/ascii.h"
#include "base/blake3.h"
#include "base/text.h"
#include "html/parser.h"

#include <re2/re2.h>

#include <algorithm>
#include <thread>

namespace mavo::agent {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t MAX_ITERATIONS = 10;
constexpr uint64_t TIME_CAP_MS = 15'000;
// At one look every 25 ms, a quiet window of 200 ms takes about eight looks in a row without a
// change.
constexpr uint64_t QUIET_WINDOW_MS = 200;
constexpr uint64_t POLL_MS = 25;
constexpr uint64_t WAIT_LIMIT_MS = 2'000;

// Each expression is compiled on the first call and kept. A name that is not listed gets the last
// one, so a misspelled name would not be noticed.
const re2::RE2& pattern(std::string_view which) {
    // The name must be the whole phrase: "Load more" and "view all" match, "Load more comments"
    // does not.
    static const re2::RE2 load_more(R"((?i)^(load|show|view|see)\s+(more|all|next)$)");
    static const re2::RE2 next_link("(?i)^(next( [\u203A>]|>)?|\u203A)$");
    static const re2::RE2 lazy_image(R"re((?is)<img\b[^>]*\bloading\s*=\s*["']?lazy["']?)re");
    // The group captures only the telling part of the attribute, such as "infinite-scroll",
    // "virtual_list" or "lazyload", and the caller builds its signal from that.
    static const re2::RE2 scroll_class(
        R"re((?i)class\s*=\s*["'][^"']*\b((?:infinite|virtual)[-_]?(?:scroll|list)|lazy[-_]?load)\b[^"']*["'])re");
    static const re2::RE2 virtualized(R"((?i)\bdata-virtualized\b)");
    if (which == "load_more")
        return load_more;
    if (which == "next_link")
        return next_link;
    if (which == "lazy_image")
        return lazy_image;
    if (which == "scroll_class")
        return scroll_class;
    return virtualized;
}

// Counts pairs of observer and target that have not fired, so an element watched by two observers
// counts twice. Without the observer list the answer is 0.
constexpr std::string_view PENDING_TARGETS_SCRIPT = R"((() => {
  const obs = globalThis.__mavoIO_observers;
  if (!Array.isArray(obs)) return 0;
  let n = 0;
  for (const o of obs) {
    if (!o || !o._targets) continue;
    for (const t of o._targets) {
      if (!t) continue;
      if (o._fired.indexOf(t) === -1) n += 1;
    }
  }
  return n;
})())";

// Where the page has no flush function this gives 0 instead of throwing, so no warning arises from
// its absence.
constexpr std::string_view FLUSH_SCRIPT = R"((() => {
  if (typeof mavo === 'object' && mavo && typeof mavo.flushIntersectionObservers === 'function')
    return mavo.flushIntersectionObservers();
  return 0;
})())";

// The attribute is a list of words: "nofollow NEXT" counts, "nextpage" does not.
bool has_rel_next(const page::ActionEntry& action) {
    const auto rel = action.attr("rel");
    if (!rel)
        return false;
    for (size_t start = 0; start < rel->size();) {
        // The last word has no white space after it; the minimum turns "not found" into the end of
        // the string. Two separators in a row give an empty word, which equals nothing.
        const size_t end = std::min(rel->find_first_of(" \t\n\f\r", start), rel->size());
        if (equals_ignoring_ascii_case(rel->substr(start, end - start), "next"))
            return true;
        start = end + 1;
    }
    return false;
}

LazyHints::Control control_of(const page::ActionEntry& action) {
    return {action.ref, action.name ? std::string(trim(*action.name)) : std::string()};
}

// The result is unsigned, so a negative span is cut to 0 before it could turn into a huge number.
uint64_t ms_since(Clock::time_point start) {
    const auto elapsed = Clock::now() - start;
    return elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

void collect_console(engine::JsEngine& engine, SettleState& state) {
    std::ranges::move(engine.console_messages(), std::back_inserter(state.console));
}

} // namespace

std::string content_snapshot(std::string_view html) {
    return "snap:" + blake3_hex(html).substr(0, 16);
}

LazyHints detect_lazy_hints(engine::JsEngine& engine, std::string_view html, const page::ActionList& actions) {
    LazyHints hints;
    // A failed evaluation, or an answer that is not a whole number of at least 0, leaves the count
    // at 0 and detection goes on with the other signs.
    if (const auto pending = engine.eval_keeping_console(PENDING_TARGETS_SCRIPT);
        pending && pending->is_number_integer() && *pending >= 0)
        hints.intersection_observers_pending = pending->get<uint64_t>();

    for (const page::ActionEntry& action : actions) {
        if (!action.name)
            continue;
        const std::string_view name = trim(*action.name);
        // The bare "more" needs its own comparison, since the pattern asks for a verb in front of
        // it.
        if (equals_ignoring_ascii_case(name, "show more") || equals_ignoring_ascii_case(name, "more") ||
            re2::RE2::FullMatch(name, pattern("load_more")))
            hints.load_more_actions.push_back(control_of(action));
    }
    // A rel of "next" anywhere in the list wins over a name that looks like a next link, even if
    // the named one comes earlier. Within each kind the first is taken.
    if (const auto rel = std::ranges::find_if(actions, has_rel_next); rel != actions.end()) {
        hints.pagination_next = control_of(*rel);
    } else {
        const auto named = std::ranges::find_if(actions, [](const page::ActionEntry& action) {
            return action.name && re2::RE2::FullMatch(trim(*action.name), pattern("next_link"));
        });
        if (named != actions.end())
            hints.pagination_next = control_of(*named);
    }

    // Each search moves `rest` past its match, so a tag is counted once and the loop ends. The
    // view has to be set back to the whole markup before the next pattern.
    re2::StringPiece rest(html.data(), html.size());
    while (re2::RE2::FindAndConsume(&rest, pattern("lazy_image")))
        ++hints.lazy_images;
    rest = re2::StringPiece(html.data(), html.size());
    std::string found;
    while (re2::RE2::FindAndConsume(&rest, pattern("scroll_class"), &found)) {
        // Lowercased before the comparison, so "Infinite-Scroll" and "infinite-scroll" give one
        // signal, "class=infinite-scroll".
        std::string signal = "class=" + ascii_lowercase(found);
        if (std::ranges::find(hints.infinite_scroll_signals, signal) == hints.infinite_scroll_signals.end())
            hints.infinite_scroll_signals.push_back(std::move(signal));
    }
    if (re2::RE2::PartialMatch(html, pattern("virtualized")) &&
        std::ranges::find(hints.infinite_scroll_signals, "data-virtualized") == hints.infinite_scroll_signals.end())
        hints.infinite_scroll_signals.emplace_back("data-virtualized");

    // Any one sign is enough, except that lazy images need to be three: a page with two of them
    // and nothing else is taken as complete.
    hints.more_content_likely = hints.intersection_observers_pending > 0 || !hints.load_more_actions.empty() ||
                                hints.pagination_next || !hints.infinite_scroll_signals.empty() ||
                                hints.lazy_images >= 3;
    return hints;
}

Json lazy_hints_to_json(const LazyHints& hints) {
    const auto control = [](const LazyHints::Control& c) { return Json{{"ref", c.ref}, {"text", c.text}}; };
    Json load_more = Json::array();
    for (const auto& entry : hints.load_more_actions)
        load_more.push_back(control(entry));
    return {{"intersection_observers_pending", hints.intersection_observers_pending},
            {"load_more_actions", std::move(load_more)},
            {"pagination_next", hints.pagination_next ? control(*hints.pagination_next) : Json()},
            {"lazy_images", hints.lazy_images},
            {"infinite_scroll_signals", hints.infinite_scroll_signals},
            {"more_content_likely", hints.more_content_likely}};
}

void wait_for_dom_quiet(engine::JsEngine& engine) {
    const auto start = Clock::now();
    std::string last = content_snapshot(live_markup(engine));
    // Counting from the start lets a document that never changes return after about 200 ms.
    auto last_change = start;
    // Running out of time and finding quiet return alike, and the caller is not told which it was.
    // A change at 1900 ms cannot complete its quiet window, so the wait then ends at about 2000
    // ms.
    while (ms_since(start) < WAIT_LIMIT_MS) {
        // A request that fails is the page's to handle; here only the quiet counts.
        (void)engine.pump_pending_requests();
        std::string now = content_snapshot(live_markup(engine));
        if (now != last) {
            last = std::move(now);
            last_change = Clock::now();
        } else if (ms_since(last_change) >= QUIET_WINDOW_MS) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
}

SettleReport settle_lazy_content(engine::JsEngine& engine, SettleState& state, std::vector<std::string>& warnings) {
    const auto start = Clock::now();
    // The hash is taken from the state at the moment of the return, so it fits the markup that the
    // caller is left with.
    const auto report = [&](uint64_t iterations, std::string_view reason) {
        return SettleReport{iterations, std::string(reason), ms_since(start), content_snapshot(state.html)};
    };
    // Decided from the hints the caller passed in; neither the engine nor the state is touched.
    if (!state.hints.more_content_likely)
        return report(0, "no_lazy_content");

    for (uint64_t done = 0;;) {
        // The cap is tested between rounds and interrupts nothing: a round begun just below 15 s
        // still runs to its end, its wait of up to 2 s included.
        if (ms_since(start) >= TIME_CAP_MS)
            return report(done, "timeout");
        const std::string before = content_snapshot(state.html);
        if (auto flushed = engine.eval_keeping_console(FLUSH_SCRIPT); !flushed)
            warnings.push_back("flush IO observers failed: " + flushed.error().message);
        collect_console(engine, state);

        if (!state.hints.load_more_actions.empty()) {
            // This refers into the current hints and is used again in the warning, so the hints
            // must not be replaced until the click is done.
            const std::string& ref = state.hints.load_more_actions.front().ref;
            // If the ref is not among the actions, or no target can be made for it, the click is
            // left out without a warning and the round goes on.
            const auto action = std::ranges::find(state.actions, ref, &page::ActionEntry::ref);
            if (action != state.actions.end()) {
                if (const auto target = action_target(state.document, *action)) {
                    if (auto clicked = engine::session_click(engine, *target); !clicked)
                        warnings.push_back(
                            fmt::format("auto-scroll click {} failed: {}", ref, clicked.error().message));
                }
            }
        }
        wait_for_dom_quiet(engine);

        LiveParse live = parse_live_document(engine);
        // Markup, parse and actions are replaced together, because refs and targets hold only for
        // the document they were made from.
        state.html = std::move(live.html);
        state.document = std::move(live.document);
        state.actions = std::move(live.actions);
        collect_console(engine, state);
        state.hints = detect_lazy_hints(engine, state.html, state.actions);
        collect_console(engine, state);

        // Counted before the comparison, so a first round that changes nothing reports 1 iteration
        // and "dom_quiet". A tenth round reports "dom_quiet" if it changed nothing and
        // "max_iterations" if it did.
        ++done;
        if (content_snapshot(state.html) == before)
            return report(done, "dom_quiet");
        if (done == MAX_ITERATIONS)
            return report(done, "max_iterations");
        if (ms_since(start) >= TIME_CAP_MS)
            return report(done, "timeout");
    }
}

Json settle_report_to_json(const SettleReport& report) {
    return {{"iterations", report.iterations},
            {"stop_reason", report.stop_reason},
            {"elapsed_ms", report.elapsed_ms},
            {"final_content_hash", report.final_content_hash}};
}

} // namespace mavo::agent
