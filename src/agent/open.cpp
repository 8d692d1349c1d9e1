/*
 * Opens a page for an agent: the page is fetched, its links are followed when asked, and its
 * markup is then loaded into a script engine to see what its scripts do. With injected scripts the
 * state they leave is reported beside the fetched page, and a failing engine or load fails the
 * whole call; without them such a failure is only noted in the script summary. The opener for
 * receipts is a separate, shorter path that runs no engine and hands on just the address and text.
 */
#include "agent/open.h"

#include "agent/locate.h"
#include "base/text.h"
#include "html/serializer.h"
#include "page/explore.h"
#include "page/page_room.h"

namespace mavo::agent {

namespace {

engine::EngineOptions live_engine_options(const net::FetchEngine& fetcher) {
    return {.seed = 0, .fetch_mode = web::FetchMode::live(fetcher.client()), .cookie_jar = fetcher.jar()};
}

// The summary in scripts is written only after the load has succeeded; on an error it keeps its
// defaults, and the caller drops it with the page.
Result<Hydration, OpenError> run_injected(const net::FetchEngine& fetcher, const page::AnalyzedPage& page,
                                          std::span<const std::string> inject_scripts, ScriptSummary& scripts) {
    auto engine = engine::JsEngine::create(live_engine_options(fetcher));
    if (!engine)
        return std::unexpected(OpenError{.kind = OpenError::Kind::EngineCreation, .script = engine.error()});
    const auto loaded =
        engine->load_document(page.html, page.url, engine::FetchPolicy::Fetch, inject_scripts, page::PageRoom::here());
    if (!loaded)
        return std::unexpected(OpenError{.kind = OpenError::Kind::Load, .script = loaded.error()});

    Hydration hydration;
    scripts.failures = engine->script_failures();
    // `eval` starts by emptying the console, so it is taken first.
    hydration.console = engine->console_messages();
    scripts.console_errors_count = web::count_console_errors(hydration.console);
    // A failed evaluation, a value that is no string and a blank title all leave the title unset;
    // a title that counts is kept untrimmed.
    if (auto title = engine->eval("document.title"); title && title->value.is_string()) {
        std::string text = title->value.get<std::string>();
        if (!trim(text).empty())
            hydration.title = std::move(text);
    }
    const std::string html = live_markup(*engine);
    // Markup of exactly the cap's length counts as whole.
    hydration.markup_cut = html.size() > html::MARKUP_CAP;
    hydration.text = page::html_to_text(html, &hydration.nodes_cut);
    hydration.console_cut = engine->console_cut();
    return hydration;
}

} // namespace

engine::ScriptFailure hydrate_failure(const engine::JsEvalError& error) {
    return {.reason = engine::ScriptFailure::Reason::ScriptCrash, .message = "hydrate failed: " + error.message};
}

Result<OpenedPage, OpenError> open_page(const net::FetchEngine& fetcher, std::string_view url,
                                        const OpenOptions& options) {
    auto fetched = page::open_page(fetcher, url);
    if (!fetched)
        return std::unexpected(OpenError{.kind = OpenError::Kind::Fetch, .fetch = std::move(fetched.error())});
    OpenedPage opened{.page = std::move(*fetched)};
    // Nothing reads the parse again, and the engine makes its own.
    opened.page.document = html::Document();
    if (options.explore_depth > 0 && options.link_cap > 0) {
        opened.page.linked_pages =
            page::explore_links(fetcher, opened.page, {.depth = options.explore_depth, .link_cap = options.link_cap});
    }

    if (!options.inject_scripts.empty()) {
        opened.hydrated = TRY(run_injected(fetcher, opened.page, options.inject_scripts, opened.scripts));
        return opened;
    }
    // Without injected scripts a page that cannot be loaded is still reported, as one that is not whole.
    auto engine = engine::JsEngine::create(live_engine_options(fetcher));
    // Failing to build the engine and failing to load the page become one result, so that the
    // branch below handles both.
    auto loaded = engine ? engine->load_document(opened.page.html, opened.page.url, engine::FetchPolicy::Fetch, {},
                                                 page::PageRoom::here())
                         : engine::EvalResult<engine::ScriptRunReport>(std::unexpected(engine.error()));
    if (!loaded) {
        // The whole summary is replaced, so the count of console errors stays at 0.
        opened.scripts = {.failures = {hydrate_failure(loaded.error())}, .hydrate_failed = true};
        return opened;
    }
    opened.scripts.failures = engine->script_failures();
    opened.scripts.console_errors_count = web::count_console_errors(engine->console_messages());
    return opened;
}

} // namespace mavo::agent

namespace mavo::agent {

artifact::PageOpener receipt_page_opener(const net::FetchEngine& fetcher) {
    // The fetcher is captured by copy, so the opener does not refer to the caller's object after
    // this function returns.
    return [fetcher](const Url& url) -> Result<artifact::OpenedPage> {
        page::AnalyzedPage page = TRY(page::open_page_from_str(fetcher, url.href()));
        return artifact::OpenedPage{.url = std::move(page.url), .text = std::move(page.text)};
    };
}

} // namespace mavo::agent
