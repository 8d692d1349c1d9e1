#include "base/text.h"
#include "cli/eval.h"
#include "cli/fetch.h"
#include "cli/verbs/verbs.h"
#include "page/page_room.h"

namespace mavo::cli {

namespace {

/// Scripts reach the network only with `--js-fetch`, and then only live when the seed is 0, with the page's cookies.
engine::EngineOptions engine_options(const EvalOptions& options, const net::FetchEngine& fetcher) {
    engine::EngineOptions engine_options{.seed = options.seed};
    if (options.js_fetch && options.seed == 0) {
        engine_options.fetch_mode = web::FetchMode::live(fetcher.client());
        engine_options.cookie_jar = fetcher.jar();
    } else if (options.js_fetch) {
        engine_options.fetch_mode = web::FetchMode::deterministic_no_cassette();
    }
    return engine_options;
}

} // namespace

ExitCode cmd_eval_dom(Args args) {
    const EvalOptions options = TRY(parse_eval_options(EvalVerb::Dom, args));
    TRY(require_positionals(EvalVerb::Dom, options, 2));
    const std::string code = TRY(read_code(options.positionals[1]));
    const Url url = TRY(validate_page_url(options.positionals[0]));

    const net::FetchEngine fetcher = build_page_client(options.timeout_ms);
    const FetchAttempt attempt{.url = url.href(), .timeout_ms = options.timeout_ms};
    const net::FetchedDocument page = TRY(attempt.or_report(fetcher.fetch(url)));
    const std::string html = decode_utf8_lossy(page.body);
    const engine::FetchPolicy policy = options.js_fetch ? engine::FetchPolicy::Fetch : engine::FetchPolicy::Skip;

    engine::ScriptRunReport report;
    const auto work = [&](const std::optional<Deadline>& deadline) -> EvalOutcome {
        engine::JsEngine engine = TRY(engine::JsEngine::create(engine_options(options, fetcher)));
        // Before the page's scripts, which the timeout covers as well, and their requests.
        if (deadline)
            engine.set_deadline(deadline->at);
        report = TRY(engine.load_document(html, page.final_url, policy, {}, page::PageRoom::here()));
        Json value = code.empty() ? Json() : TRY(engine.eval_keeping_console(code));
        TRY(engine.pump_pending_requests());
        std::vector<web::ConsoleMessage> console = engine.console_messages();
        TRY(engine.pump_pending_requests());
        leave_to_exit(std::move(engine));
        return engine::EvalOutcome{std::move(value), std::move(console)};
    };
    const auto extra = [&](const EvalOutcome& outcome) {
        Json keys = {{"url", page.final_url.href()}};
        if (outcome)
            keys["scripts"] = report.to_json();
        return keys;
    };
    return run_evaluation(EvalVerb::Dom, options, work, extra);
}

} // namespace mavo::cli
