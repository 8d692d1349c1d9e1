#include "agent/read.h"

#include "agent/locate.h"
#include "page/page_room.h"

namespace mavo::agent {

namespace {

engine::EngineOptions read_engine_options(const net::FetchEngine& fetcher, bool js_fetch) {
    engine::EngineOptions options{.seed = 0, .cookie_jar = fetcher.jar()};
    if (js_fetch)
        options.fetch_mode = web::FetchMode::live(fetcher.client());
    return options;
}

/// Builds the surfaces that the analysis of `page` as fetched left out, for a page that stands in for the one its
/// scripts would have left.
void analyze_the_rest(page::AnalyzedPage& page) {
    // The markup is lent rather than copied: it may reach the markup cap.
    page::AnalyzedPage whole =
        page::analyze_page(page.input_url, page.url, page.http_status, std::move(page.html), page::Surfaces::Live);
    page.html = std::move(whole.html);
    page.text = std::move(whole.text);
    page.tree = std::move(whole.tree);
    page.metadata = std::move(whole.metadata);
    page.actions = std::move(whole.actions);
    page.actions_cut = whole.actions_cut;
}

} // namespace

LiveDocument read_live_document(engine::JsEngine& engine, std::string input_url, const Url& url, uint16_t http_status,
                                bool complete) {
    // Every later evaluation keeps the console, but it is taken first all the same: the load's messages come first.
    std::vector<engine::ConsoleMessage> console = engine.console_messages();
    page::AnalyzedPage live =
        page::analyze_page(input_url, url, http_status, live_markup(engine), page::Surfaces::Live);
    // Lent to the settling and given back when it changed nothing: a copy of a page at its caps holds some 100 MB.
    SettleState state{
        .html = std::move(live.html), .document = std::move(live.document), .actions = std::move(live.actions)};
    state.hints = detect_lazy_hints(engine, state.html, state.actions);
    std::ranges::move(engine.console_messages(), std::back_inserter(console));

    std::optional<SettleReport> settle;
    std::vector<std::string> warnings;
    if (complete) {
        state.console = std::move(console);
        settle = settle_lazy_content(engine, state, warnings);
        console = std::move(state.console);
    }
    if (settle && settle->iterations > 0) {
        // The last iteration's parse is of the same markup, and would stand beside the new one.
        state.document = html::Document();
        live = page::analyze_page(std::move(input_url), url, http_status, std::move(state.html), page::Surfaces::Live);
    } else {
        live.html = std::move(state.html);
        live.document = std::move(state.document);
        live.actions = std::move(state.actions);
    }
    FormsJson forms = forms_to_json(live.actions);
    PageSnapshot snapshot = page_snapshot_for_diff(live.tree.title, live.text, live.actions, forms.array);
    return {.page = std::move(live),
            .console = std::move(console),
            .console_cut = engine.console_cut(),
            .hints = std::move(state.hints),
            .settle = std::move(settle),
            .warnings = std::move(warnings),
            .forms = std::move(forms),
            .snapshot = std::move(snapshot)};
}

Result<ReadPage, ReadError> read_page(const net::FetchEngine& fetcher, std::string_view url,
                                      const ReadOptions& options) {
    // Once the scripts have run, the page as fetched shows only its inline data: the rest is analysed from what they
    // left.
    auto fetched = page::open_page(fetcher, url, net::DataUrls::Answered, page::Surfaces::InlineData);
    if (!fetched)
        return std::unexpected(ReadError{.kind = ReadError::Kind::Fetch, .fetch = std::move(fetched.error())});
    ReadPage read{.fetched = std::move(*fetched)};
    // The engine parses the page for itself, and the read parses what its scripts left: one parse at a time is held.
    read.fetched.document = html::Document();

    auto engine = engine::JsEngine::create(read_engine_options(fetcher, options.js_fetch));
    if (!engine)
        return std::unexpected(ReadError{.kind = ReadError::Kind::EngineCreation, .script = engine.error()});
    const auto policy = options.js_fetch ? engine::FetchPolicy::Fetch : engine::FetchPolicy::Skip;
    // Its parse is the page's, as the analyses are: where the thread's page draws for them, it draws for this too.
    auto loaded = engine->load_document(read.fetched.html, read.fetched.url, policy, options.inject_scripts,
                                        page::PageRoom::here());
    if (!loaded && options.best_effort) {
        read.scripts = {.failures = {hydrate_failure(loaded.error())}, .hydrate_failed = true};
        {
            // Let go before the page is parsed again, so that the engine and the parse are not held at once.
            [[maybe_unused]] const engine::JsEngine released = std::move(*engine);
        }
        analyze_the_rest(read.fetched);
        return read;
    }
    if (!loaded)
        return std::unexpected(ReadError{.kind = ReadError::Kind::Load, .script = loaded.error()});
    read.script_report = *loaded;

    read.scripts.failures = engine->script_failures();
    LiveDocument live = read_live_document(*engine, read.fetched.input_url, read.fetched.url, read.fetched.http_status,
                                           options.complete);
    read.console = std::move(live.console);
    read.console_cut = live.console_cut;
    read.hints = std::move(live.hints);
    read.settle = std::move(live.settle);
    read.warnings = std::move(live.warnings);
    read.scripts.console_errors_count = web::count_console_errors(read.console);
    read.forms = std::move(live.forms);
    read.snapshot = std::move(live.snapshot);
    read.hydrated = std::move(live.page);
    read.hydrated->document = html::Document();
    return read;
}

} // namespace mavo::agent
