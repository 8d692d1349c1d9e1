/*
 * Runs the collected script items of a page and tallies what became of them. The first import map
 * is applied before the loop; then each item is fetched if it has a src, evaluated as a classic
 * script or a module, and counted. Throws, failed fetches and map errors go to the engine state as
 * failures and console lines. Modules may still be waiting when the loop ends, so the page is
 * pumped and their promises are looked at once more.
 */
#include "engine/script_runner.h"

#include "engine/exception_text.h"
#include "engine/pump.h"
#include "engine/script_item.h"
#include "engine/script_source.h"
#include "js/module.h"

namespace mavo::engine {

namespace {

using Kind = ScriptItem::Kind;
using Reason = ScriptFailure::Reason;
using web::ConsoleLevel;

std::string_view word_for(const ScriptItem& item) {
    return item.kind == Kind::Module ? "module" : "script";
}

/// How console lines name an external script.
std::string start_tag(const ScriptItem& item) {
    return fmt::format("<script {}src=\"{}\">", item.kind == Kind::Module ? "type=\"module\" " : "", *item.src);
}

/// One run over one document. What page code throws is recorded, so its steps fail only with the interrupt.
class ScriptRunner {
public:
    ScriptRunner(EngineState& state, FetchPolicy policy, std::vector<ScriptItem> items)
        : state_(state), runtime_(state.runtime), policy_(policy), base_url_(state.base_url_or_blank()),
          items_(std::move(items)) {}

    js::Result<> run_all();
    /// Records the modules that were still awaiting something when they returned, and have failed since.
    js::Result<> check_awaiting_modules();

    const ScriptRunReport& report() const { return report_; }

private:
    // The pointer leads into items_, which is const and so does not reallocate while the runner
    // lives.
    struct AwaitingModule {
        const ScriptItem* item;
        js::Value evaluation;
    };

    js::Result<> apply_import_map(const ScriptItem& item);
    js::Result<> run(const ScriptItem& item);
    js::Result<std::optional<std::string>> fetch_script_source(const ScriptItem& item);
    js::Result<> eval_classic_script(const ScriptItem& item, const std::string& source);
    js::Result<> eval_module_script(const ScriptItem& item, const std::string& source);
    js::Result<> record_crash(const ScriptItem& item, const js::Value& thrown);
    js::Result<> set_current_script(const ScriptItem* item);
    std::optional<std::string> resolve_script_url(const ScriptItem& item) const;

    EngineState& state_;
    js::Runtime& runtime_;
    const FetchPolicy policy_;
    // Taken once at the start, so every src of the run resolves against the same base.
    const Url base_url_;
    const std::vector<ScriptItem> items_;
    ScriptRunReport report_;
    size_t inline_module_count_ = 0;
    std::vector<AwaitingModule> awaiting_modules_;
    // Filled by the first classic script and then reused for the rest of the run.
    std::optional<js::Value> make_current_script_;
};

js::Result<> ScriptRunner::run_all() {
    TRY(runtime_.attempt(set_current_script(nullptr)));
    // The map applies to every script, wherever it stands.
    if (const auto map = std::ranges::find(items_, Kind::ImportMap, &ScriptItem::kind); map != items_.end())
        TRY(apply_import_map(*map));
    for (const ScriptItem& item : items_) {
        // Polled here as well, so that an interrupt can end a run whose items are merely skipped
        // or logged.
        TRY(runtime_.poll_interrupt());
        TRY(run(item));
    }
    return {};
}

// A map that does not parse leaves state_.import_map as it was, and the scripts still run.
js::Result<> ScriptRunner::apply_import_map(const ScriptItem& item) {
    auto map = ImportMap::parse(item.text, base_url_);
    if (map) {
        state_.import_map = std::move(*map);
        return {};
    }
    std::string message = "mavo: <script type=\"importmap\"> failed to parse: " + map.error().message;
    TRY(state_.record_failure({Reason::ImportMapParseError, message}));
    return state_.log(ConsoleLevel::Error, std::move(message));
}

js::Result<> ScriptRunner::run(const ScriptItem& item) {
    // An import map was dealt with ahead of the loop, so here it is only counted.
    if (item.kind == Kind::Skipped || item.kind == Kind::ImportMap) {
        ++report_.skipped_non_script_type;
        return {};
    }
    std::optional<std::string> fetched;
    if (item.src) {
        // Counted before the fetch, so that a skipped, disabled or failed one is included.
        ++report_.external_handled;
        fetched = TRY(fetch_script_source(item));
        if (!fetched)
            return {};
    }
    // This asks whether a source was fetched, not whether it has text: an empty file runs as an
    // empty script.
    const std::string& source = fetched ? *fetched : item.text;
    TRY(item.kind == Kind::Module ? eval_module_script(item, source) : eval_classic_script(item, source));
    // Clears document.currentScript again, so that page work done after this script does not see
    // it as the current one.
    TRY(runtime_.attempt(set_current_script(nullptr)));
    return {};
}

// An empty optional means that there is nothing to run and that the console already says why. Skip
// and Disabled only log; a fetch that was tried and failed also records a failure.
js::Result<std::optional<std::string>> ScriptRunner::fetch_script_source(const ScriptItem& item) {
    const std::string tag = start_tag(item);
    if (policy_ == FetchPolicy::Skip) {
        TRY(state_.log(ConsoleLevel::Warn,
                       fmt::format("mavo: skipped external {} {} (pass --js-fetch to enable subresource fetch)",
                                   word_for(item), tag)));
    } else if (policy_ == FetchPolicy::Disabled) {
        TRY(state_.log(ConsoleLevel::Error,
                       fmt::format("mavo: external {} fetch disabled. Wanted {}", word_for(item), tag)));
    } else if (!can_fetch_sources(state_.fetch_mode)) {
        TRY(state_.log(ConsoleLevel::Error, fmt::format("mavo: {} wanted Fetch policy but engine has no fetch client "
                                                        "(build with JsEngine::new_with_fetch)",
                                                        tag)));
    } else {
        // The item has a src here, so the optional is not empty. A data: source is decoded from
        // the src as written, without a request, yet it too gets this far only under the Fetch
        // policy and with a client or cassette.
        const std::string url = *resolve_script_url(item);
        auto source =
            item.src->starts_with("data:") ? decode_data_source(*item.src) : fetch_source(state_.request_mode(), url);
        if (source)
            return std::optional(std::move(*source));
        TRY(state_.record_failure({Reason::FetchFailed, source.error().message, url}));
        TRY(state_.log(ConsoleLevel::Error, fmt::format("mavo: {} fetch failed: {}", tag, source.error().message)));
    }
    return std::optional<std::string>();
}

js::Result<> ScriptRunner::eval_classic_script(const ScriptItem& item, const std::string& source) {
    TRY(runtime_.attempt(set_current_script(&item)));
    // Only a script that finishes without throwing adds to executed; record_crash counts the
    // others.
    if (!runtime_.evaluate(source, js::Strictness::Sloppy))
        return record_crash(item, TRY(runtime_.catch_exception()));
    ++report_.executed;
    return {};
}

js::Result<> ScriptRunner::eval_module_script(const ScriptItem& item, const std::string& source) {
    // Inline modules share one base and need distinct names: the first ends in #__mavo_inline_0__,
    // the second in #__mavo_inline_1__. External modules do not use up a number.
    const std::string name = item.src ? *resolve_script_url(item)
                                      : fmt::format("{}#__mavo_inline_{}__", base_url_.href(), inline_module_count_++);
    // Stored under the name it is compiled with, and before that, so the entry exists by the time
    // the module's code runs.
    state_.module_sources[name] = source;

    const auto module = js::Module::compile(runtime_, name, source);
    // A failed compile is turned into the same error as a throwing evaluation, so that one branch
    // handles both.
    auto evaluation = module ? module->evaluate() : std::unexpected(js::Thrown{});
    if (!evaluation)
        return record_crash(item, TRY(runtime_.catch_exception()));
    // In this case the error is held by the promise, so it is read from there and not caught from
    // the runtime.
    if (evaluation->promise_state() == js::PromiseState::Rejected)
        return record_crash(item, evaluation->promise_result());
    // Counted although the promise may still be pending; check_awaiting_modules takes the count
    // back if it rejects later.
    ++report_.executed;
    awaiting_modules_.push_back({&item, std::move(*evaluation)});
    return {};
}

js::Result<> ScriptRunner::check_awaiting_modules() {
    for (const auto& [item, evaluation] : awaiting_modules_) {
        if (evaluation.promise_state() == js::PromiseState::Rejected) {
            // The module moves from one counter to the other: with 3 executed and 0 errors, one
            // late rejection gives 2 and 1.
            --report_.executed;
            TRY(record_crash(*item, evaluation.promise_result()));
        }
    }
    return {};
}

js::Result<> ScriptRunner::record_crash(const ScriptItem& item, const js::Value& thrown) {
    std::string text = TRY(format_js_exception(thrown, word_for(item)));
    ++report_.executed_with_error;
    // Read now, because text is moved into the failure further down.
    const std::optional<uint32_t> line = extract_script_line(text);
    // The console's copy is charged while it is made, as the failure's is once it is kept.
    const js::MemoryCharge copying = TRY(js::MemoryCharge::for_copy(runtime_, text.size()));
    std::string entry = item.src ? start_tag(item) + " threw: " : std::string();
    entry.reserve(entry.size() + text.size());
    entry += text;
    // Has to follow the building of the console entry, since it gives text away.
    TRY(state_.record_failure({Reason::ScriptCrash, std::move(text), resolve_script_url(item), line}));
    return state_.log(ConsoleLevel::Error, std::move(entry));
}

// Without an item it sets null. Otherwise the value is made from the src as written and the
// resolved URL, which is an empty string for an inline script. Only classic scripts are announced
// this way.
js::Result<> ScriptRunner::set_current_script(const ScriptItem* item) {
    js::Value script = runtime_.null();
    if (item) {
        if (!make_current_script_)
            make_current_script_ = TRY(state_.run_engine_script("current_script.js"));
        script = TRY(
            make_current_script_->call(js::Nullable<std::string>(item->src), resolve_script_url(*item).value_or("")));
    }
    return TRY(runtime_.global().get<js::Object>("document")).set("currentScript", script);
}

/// None for an inline script. A `src` that does not resolve stays as it is.
std::optional<std::string> ScriptRunner::resolve_script_url(const ScriptItem& item) const {
    if (!item.src)
        return std::nullopt;
    const auto url = base_url_.join(*item.src);
    return url ? url->to_string() : *item.src;
}

} // namespace

EvalResult<ScriptRunReport> run_page_scripts(EngineState& state, FetchPolicy policy) {
    // Declared before the runner and so destroyed after it, which keeps the items charged for as
    // long as they exist.
    js::MemoryCharge items_memory(state.runtime);
    ScriptRunner runner(state, policy, TRY(state.check(collect_script_items(*state.document, items_memory))));
    TRY(state.check(runner.run_all()));
    // Lets top-level awaits settle. If the check came first, a module that rejects during the pump
    // would still count as executed.
    TRY(pump_pending_requests(state));
    TRY(state.check(runner.check_awaiting_modules()));
    return runner.report();
}

} // namespace mavo::engine
