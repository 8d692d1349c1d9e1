/*
 * Loads HTML into the engine: it parses the document, installs it in the script realm, runs the
 * injected scripts and then the page's own. The public calls differ in how they reach Impl::load:
 * new_with_fetch creates the engine first, load_document keeps the script report, and navigate
 * just returns it. The document and URL that the accessors return are set at the end of a
 * successful load, so one must have succeeded before they are called.
 */
#include "engine/environment.h"
#include "engine/exception_text.h"
#include "engine/js_engine_impl.h"
#include "engine/script_runner.h"
#include "html/parser.h"
#include "html/serializer.h"

// Apart from the rest of the engine, so that a program that loads no page needs no parser.
namespace mavo::engine {

namespace {

// Stops the load if the script throws. `number` counts from 1 and appears in the message, so the
// user can tell which --inject-script was at fault.
EvalResult<> run_injected_script(EngineState& state, const std::string& source, size_t number) {
    if (state.runtime.evaluate(source, js::Strictness::Sloppy))
        return {};
    // Reading the exception and its message can fail as well, for instance if `message` is a
    // getter that throws, so both go through state.check.
    const js::Value thrown = TRY(state.check(state.runtime.catch_exception()));
    if (!thrown.is_error())
        return fail_engine("--inject-script #{} threw a non-Error value", number);
    const std::string message = TRY(state.check(read_text(thrown, "message"))).value_or("");
    return fail_engine("--inject-script #{} threw: {}", number, message.empty() ? "<unknown exception>" : message);
}

} // namespace

EvalResult<ScriptRunReport> JsEngine::Impl::load(std::string_view html, const Url& page_url, FetchPolicy policy,
                                                 std::span<const std::string> inject_scripts, html::Keeper* keeper) {
    TRY(set_base_url(state, page_url));
    state.document = std::make_shared<html::Document>(html::parse_document(html, nullptr, keeper));
    // The console and the failures are cleared before any script of the new page runs, so nothing
    // left from an earlier page is counted with it.
    state.empty_console();
    state.take_script_failures();
    TRY(install_document(state));

    // These run ahead of the page's scripts, so what they define is in place when the page starts.
    // The first failure returns before any page script has run.
    for (size_t index = 0; index < inject_scripts.size(); ++index)
        TRY(run_injected_script(state, inject_scripts[index], index + 1));
    const ScriptRunReport report = TRY(run_page_scripts(state, policy));

    // Reached only when the scripts have run, so a failed load leaves the earlier document and URL
    // in these members although `state` has moved on. The URL is taken from the state and not from
    // `page_url`, so it is the base as it stands after the scripts.
    document = state.document;
    url = state.base_url;
    return report;
}

EvalResult<JsEngine> JsEngine::new_with_fetch(std::string_view html, const Url& url, uint64_t seed,
                                              const net::FetchEngine& fetcher,
                                              std::chrono::steady_clock::time_point deadline) {
    JsEngine engine = TRY(create({.seed = seed, .fetch_mode = FetchMode::of(fetcher)}));
    // Set before the load, so that the page's scripts already run under it.
    engine.set_deadline(deadline);
    TRY(engine.load_document(html, url, FetchPolicy::Skip));
    return engine;
}

EvalResult<ScriptRunReport> JsEngine::load_document(std::string_view html, const Url& url, FetchPolicy policy,
                                                    std::span<const std::string> inject_scripts, html::Keeper* keeper) {
    own().script_report = TRY(own().run([&] { return own().load(html, url, policy, inject_scripts, keeper); }));
    return own().script_report;
}

EvalResult<ScriptRunReport> JsEngine::navigate(std::string_view html, const Url& url) {
    return own().run([&] { return own().load(html, url, FetchPolicy::Skip, {}, nullptr); });
}

const Url& JsEngine::url() const {
    return *own().url;
}

const html::Document& JsEngine::document() const {
    return *own().document;
}

std::string JsEngine::document_html(html::Keeper* keeper) const {
    return html::outer_html(document(), html::DOCUMENT_NODE, keeper, html::MARKUP_CAP + 1, html::Asking::AsItGrows);
}

} // namespace mavo::engine
