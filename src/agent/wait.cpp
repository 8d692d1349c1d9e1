#include "agent/wait.h"

#include "base/text.h"
#include "page/page_room.h"

namespace mavo::agent {

Result<WaitedPage, WaitError> wait_on_page(const net::FetchEngine& fetcher, const Url& url,
                                           const WaitOptions& options) {
    // Like the other fetches that report failures as text, this one leaves data: URLs to the HTTP client.
    const net::FetchEngine loader = options.load_deadline ? fetcher.within(*options.load_deadline) : fetcher;
    auto fetched = loader.fetch(url, net::DataUrls::Refused);
    if (!fetched)
        return std::unexpected(WaitError{.kind = WaitError::Kind::Fetch, .fetch = std::move(fetched.error())});
    const std::string html = decode_utf8_lossy(fetched->body);

    auto engine = engine::JsEngine::create(
        {.seed = 0, .fetch_mode = web::FetchMode::live(fetcher.client()), .cookie_jar = fetcher.jar()});
    if (!engine)
        return std::unexpected(WaitError{.kind = WaitError::Kind::EngineCreation, .script = engine.error()});
    if (options.load_deadline)
        engine->set_deadline(options.load_deadline->at);
    auto loaded = engine->load_document(html, fetched->final_url, engine::FetchPolicy::Skip, options.inject_scripts,
                                        page::PageRoom::here());
    if (!loaded)
        return std::unexpected(WaitError{.kind = WaitError::Kind::Load, .script = loaded.error()});

    if (options.on_waiting)
        options.on_waiting();
    // The wait only adds to the console, so the count covers the load and every poll.
    auto report = engine::wait_until(*engine, options.condition, options.timeout_ms);
    if (!report)
        return std::unexpected(WaitError{.kind = WaitError::Kind::Wait, .script = report.error()});
    WaitedPage waited{.report = std::move(*report)};
    waited.scripts.console_errors_count = web::count_console_errors(engine->console_messages());
    waited.scripts.failures = engine->script_failures();
    return waited;
}

} // namespace mavo::agent
