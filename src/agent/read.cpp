#include "agent/read.h"

#include "html/parser.h"

namespace mavo::agent {

namespace {

engine::EngineOptions read_engine_options(const net::FetchEngine& fetcher, bool js_fetch) {
    engine::EngineOptions options{.seed = 0, .cookie_jar = fetcher.jar()};
    if (js_fetch)
        options.fetch_mode = web::FetchMode::live(fetcher.client());
    return options;
}

page::AnalyzedPage analyze_hydrated(const page::AnalyzedPage& fetched, std::string html) {
    return page::analyze_page(fetched.input_url, fetched.url, fetched.http_status, std::move(html));
}

} // namespace

Result<ReadPage, ReadError> read_page(const net::FetchEngine& fetcher, std::string_view url,
                                      const ReadOptions& options) {
    auto fetched = page::open_page(fetcher, url);
    if (!fetched)
        return std::unexpected(ReadError{.kind = ReadError::Kind::Fetch, .fetch = std::move(fetched.error())});
    ReadPage read{.fetched = std::move(*fetched)};

    auto engine = engine::JsEngine::create(read_engine_options(fetcher, options.js_fetch));
    if (!engine)
        return std::unexpected(ReadError{.kind = ReadError::Kind::EngineCreation, .script = engine.error()});
    const auto policy = options.js_fetch ? engine::FetchPolicy::Fetch : engine::FetchPolicy::Skip;
    auto loaded = engine->load_document(read.fetched.html, read.fetched.url, policy, options.inject_scripts);
    if (!loaded && options.best_effort) {
        read.scripts = {.failures = {hydrate_failure(loaded.error())}, .hydrate_failed = true};
        return read;
    }
    if (!loaded)
        return std::unexpected(ReadError{.kind = ReadError::Kind::Load, .script = loaded.error()});
    read.script_report = *loaded;

    // Every later evaluation keeps the console, but it is taken first all the same: the load's messages come first.
    read.console = engine->console_messages();
    read.scripts.failures = engine->script_failures();
    page::AnalyzedPage hydrated = analyze_hydrated(read.fetched, engine->document_html());
    SettleState state{.html = hydrated.html, .document = std::move(hydrated.document), .actions = hydrated.actions};
    state.hints = detect_lazy_hints(*engine, state.html, state.actions);
    std::ranges::move(engine->console_messages(), std::back_inserter(read.console));

    if (options.complete) {
        state.console = std::move(read.console);
        read.settle = settle_lazy_content(*engine, state, read.warnings);
        read.console = std::move(state.console);
        if (read.settle->iterations > 0)
            hydrated = analyze_hydrated(read.fetched, std::move(state.html));
    }
    read.hints = std::move(state.hints);
    read.scripts.console_errors_count = web::count_console_errors(read.console);
    read.forms = forms_to_json(hydrated.actions);
    read.snapshot = page_snapshot_for_diff(hydrated.tree.title, hydrated.text, hydrated.actions, read.forms);
    read.hydrated = std::move(hydrated);
    return read;
}

} // namespace mavo::agent
