#include "cli/batch_job.h"

#include "agent/surfaces.h"
#include "artifact/plat.h"
#include "base/deadline.h"
#include "base/memory_account.h"
#include "base/thread.h"
#include "cli/fetch.h"
#include "cli/partial.h"
#include "engine/engine_thread.h"
#include "engine/js_engine.h"
#include "html/serializer.h"
#include "js/runtime.h"
#include "page/page_json.h"

namespace mavo::cli {

namespace {

/// A deadline this far away stands for one that the clock cannot hold.
constexpr std::chrono::seconds BATCH_FAR_DEADLINE{946'080'000};

struct Failed {
    std::string error;
};

using JobResult = Result<Json, Failed>;

std::unexpected<Failed> failed(std::string error) {
    return std::unexpected(Failed{std::move(error)});
}

/// The time from now to `duration` later, cut to what the clock can add.
std::chrono::milliseconds span_of(BatchDuration duration) {
    const auto far = std::chrono::duration_cast<std::chrono::milliseconds>(BATCH_FAR_DEADLINE);
    if (duration.seconds >= static_cast<uint64_t>(BATCH_FAR_DEADLINE.count()))
        return far;
    return std::chrono::seconds(duration.seconds) +
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(duration.nanos));
}

std::string timeout_error(BatchDuration limit) {
    return "timeout: after " + format_batch_duration(limit);
}

/// The deadline is the request's own timeout, so a timeout of the fetch is the deadline passing. The body is weighed
/// as it arrives, and stays drawn while its analysis is weighed and its room kept in `room` (`room_for_page`): a row
/// that has no room beside the others waits for theirs to be given back, up to its deadline, and one that does not fit
/// even alone is refused.
Result<page::AnalyzedPage, Failed> fetch_page(const net::FetchEngine& fetcher, const Url& url, const BatchJob& job,
                                              const Deadline& deadline, MemoryAccount::Reservation& room) {
    const net::FetchResult<Url> parsed = net::parse_fetch_url(url.href());
    if (!parsed)
        return failed(classify_fetch_error(parsed.error()));
    MemoryAccount& account = MemoryAccount::process();
    // Up front the row keeps what a small page and its engine's start take.
    const size_t engine_start = job.verb == BatchVerb::Read ? ENGINE_START_MEMORY : 0;
    auto small = room_to_fetch(deadline.at, engine_start);
    if (!small && deadline.passed())
        return failed(timeout_error(job.per_url_timeout));
    if (!small)
        return failed("memory: " + small.error().message);
    room = std::move(*small);
    std::optional<MemoryUnit> body(account);
    auto fetched = fetcher.within(deadline).fetch(*parsed, net::DataUrls::Refused, &*body);
    // A body that found no room beside the others' is fetched again once one of them has given back, up to the
    // deadline: it may fit alone. One whose deadline passes while it waits ends in its timeout.
    while (!fetched && fetched.error().http_kind == net::HttpErrorKind::OutOfMemory) {
        body.reset();
        if (!account.wait_for_release(deadline.at, &room))
            break;
        body.emplace(account);
        fetched = fetcher.within(deadline).fetch(*parsed, net::DataUrls::Refused, &*body);
    }
    if (!fetched && (fetched.error().is_timeout() || deadline.passed()))
        return failed(timeout_error(job.per_url_timeout));
    if (!fetched)
        return failed(classify_fetch_error(fetched.error()));
    // A read row's engine is to start beside its page, and keeps what that takes until it has started. The room kept
    // up front goes first: held while it waits, it would count as another's.
    room = {};
    auto reserved = room_for_page(fetched->body.size(), page_memory(fetched->body), deadline.at, engine_start, &*body);
    // Measured while it is still drawn, the body is weighed all along: from then on, as what the process holds.
    account.measure();
    body.reset();
    if (!reserved && deadline.passed())
        return failed(timeout_error(job.per_url_timeout));
    if (!reserved)
        return failed("memory: " + reserved.error().message);
    room = std::move(*reserved);
    return page::analyze_page(std::string(url.href()), std::move(*fetched));
}

void add_plat_hash(Json& result) {
    result["plat_hash"] = artifact::plat_hash(result);
}

JobResult batch_open_url(const net::FetchEngine& fetcher, const Url& url, const BatchJob& job, const Deadline& deadline,
                         MemoryAccount::Reservation& room) {
    const page::AnalyzedPage page = TRY(fetch_page(fetcher, url, job, deadline, room));
    Json result = page::page_to_json(page);
    const std::optional<std::string> failure_class = page.failure_class();
    serialize_partial_info(
        result,
        with_surface_cuts({.partial = failure_class.has_value(), .reason = failure_class.value_or("ok")},
                          cuts_of(page)),
        {}, 0);
    add_plat_hash(result);
    return result;
}

/// The page as fetched, with the text its scripts left and the surfaces asked for. The scripts, and the requests
/// they make, stop at the job's deadline.
JobResult batch_read_url(const net::FetchEngine& fetcher, const Url& url, const BatchJob& job, const Deadline& deadline,
                         MemoryAccount::Reservation& room) {
    page::AnalyzedPage page = TRY(fetch_page(fetcher, url, job, deadline, room));
    // The engine makes its own parse of the page, and this one is not read again.
    page.document = html::Document();

    // The engine draws on the process's account as it allocates, so it starts wherever its first megabytes fit, and
    // a page whose scripts take more than there is room for ends in the engine's own out-of-memory error.
    engine::EngineOptions engine_options{.seed = 0, .cookie_jar = fetcher.jar()};
    if (job.allow_js_fetch)
        engine_options.fetch_mode = web::FetchMode::live(fetcher.within(deadline).client());
    // The analysis is held now, and the process's measure counts it: of its room the row keeps what the engine's start
    // takes, until the engine has drawn it, and what its JSON and its text will take, a third of what the analysis did.
    const size_t written = (room.bytes() - std::min(room.bytes(), ENGINE_START_MEMORY)) / 3;
    room.resize(written + ENGINE_START_MEMORY);
    auto engine = engine::JsEngine::create(engine_options);
    // An engine that found no room for its start beside the others' is made again once one of them has given back.
    while (!engine && MemoryAccount::process().wait_for_release(deadline.at, &room))
        engine = engine::JsEngine::create(engine_options);
    room.resize(written);
    if (!engine)
        return failed("engine: " + engine.error().message);
    if (job.engine_hook)
        job.engine_hook(*engine);
    engine->set_deadline(deadline.at);
    const auto policy = job.allow_js_fetch ? engine::FetchPolicy::Fetch : engine::FetchPolicy::Skip;
    const auto report = engine->load_document(page.html, page.url, policy);
    if (!report && report.error().kind == engine::JsEvalError::Kind::Interrupted)
        return failed(timeout_error(job.per_url_timeout));
    if (!report)
        return failed("js_hydrate: " + report.error().message);

    const std::vector<engine::ConsoleMessage> console = engine->console_messages();
    const std::vector<engine::ScriptFailure> failures = engine->script_failures();
    const uint64_t console_errors_count = web::count_console_errors(console);
    // How long their messages are is the page's to choose: room is kept for their JSON and its text as well.
    if (const size_t failed_bytes = failed_scripts_bytes(failures);
        failed_bytes > MemoryAccount::UNWEIGHED_BUFFER && !room.resize(room.bytes() + 2 * failed_bytes))
        return failed(fmt::format("memory: no room for the page of {} bytes: {}", page.html.size(),
                                  MemoryAccount::process().holders()));

    SurfaceCuts cuts = cuts_of(page);
    cuts.console = engine->console_cut();
    std::string html;
    if (job.include.text)
        html = engine->document_html();
    // The engine's parse of the page is dropped before the text's own is made.
    {
        const engine::JsEngine done = std::move(*engine);
    }
    // And the text's own is dropped before the page's JSON is made, so that the two are not held at once.
    std::string text;
    if (job.include.text) {
        cuts.markup = cuts.markup || html.size() > html::MARKUP_CAP;
        bool text_cut = false;
        text = page::html_to_text(html, &text_cut);
        cuts.nodes = cuts.nodes || text_cut;
        html = std::string();
    }
    Json result = page::page_to_json(page);
    if (job.include.text)
        result["text"] = std::move(text);
    bool forms_cut = false;
    if (job.include.forms) {
        agent::FormsJson forms = agent::forms_to_json(page.actions);
        result["forms"] = std::move(forms.array);
        forms_cut = forms.cut;
    }
    if (job.include.cookies)
        result["cookies"] = agent::response_cookies_to_json(page);
    if (job.include.console)
        result["console"] = web::console_entries_to_json(console);
    if (job.include.framework)
        result["framework"] = agent::detect_framework(page);
    if (job.include.scripts)
        result["scripts"] = report->to_json();

    const ScriptOutcome scripts = script_outcome_name(failures);
    const std::optional<std::string> failure_class = page.failure_class();
    const PartialVerdict verdict = with_forms_cut(
        with_surface_cuts(is_partial_result(failure_class.has_value() || scripts.has_warning,
                                            failure_class ? std::string_view(*failure_class) : scripts.reason,
                                            page.tree.title, page.actions.size(), page.tree.root.children.size(),
                                            failures),
                          cuts),
        forms_cut);
    serialize_partial_info(result, verdict, failures, console_errors_count);
    add_plat_hash(result);
    return result;
}

/// A multiple of `unit` milliseconds, written in it.
bool write_in(unsigned __int128 millis, uint64_t unit, std::string_view suffix, std::string& out) {
    if (millis < unit || millis % unit != 0)
        return false;
    unsigned __int128 count = millis / unit;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(count % 10)));
        count /= 10;
    } while (count > 0);
    out = digits + std::string(suffix);
    return true;
}

} // namespace

std::string format_batch_duration(BatchDuration duration) {
    const unsigned __int128 millis =
        static_cast<unsigned __int128>(duration.seconds) * 1000 + duration.nanos / 1'000'000;
    std::string text;
    if (write_in(millis, 60'000, "m", text) || write_in(millis, 1'000, "s", text))
        return text;
    write_in(millis, 1, "ms", text);
    return text.empty() ? "0ms" : text;
}

std::string classify_fetch_error(const net::FetchError& error) {
    std::string_view prefix = "fetch: ";
    switch (error.http_kind.value_or(net::HttpErrorKind::Other)) {
    case net::HttpErrorKind::Timeout: prefix = "timeout: "; break;
    case net::HttpErrorKind::NameResolution: prefix = "dns: "; break;
    case net::HttpErrorKind::Connection: prefix = "connection_refused: "; break;
    case net::HttpErrorKind::Tls: prefix = "tls: "; break;
    default: break;
    }
    return std::string(prefix) + net::fetch_error_into_message(error).message;
}

void write_batch_row(const BatchRow& row, const JsonSink& sink) {
    sink("{\"url\":" + to_compact_json(Json(row.url)) + ",\"ok\":" + (row.ok ? "true" : "false"));
    if (row.page) {
        for (const auto& [key, value] : row.page->items()) {
            sink("," + to_compact_json(Json(key)) + ":");
            write_compact_json(value, sink);
        }
    }
    if (row.error)
        sink(",\"error\":" + to_compact_json(Json(*row.error)));
    sink("}");
}

BatchRow batch_run_one_url(const net::FetchEngine& fetcher, std::string_view text, const BatchJob& job) {
    const auto url = Url::parse(text);
    if (!url)
        return {.url = std::string(text), .error = "invalid_url: " + url.error().message};

    const Deadline deadline = Deadline::after(span_of(job.per_url_timeout));
    BatchRow row{.url = url->to_string()};
    JobResult result = job.verb == BatchVerb::Read ? batch_read_url(fetcher, *url, job, deadline, row.room)
                                                   : batch_open_url(fetcher, *url, job, deadline, row.room);
    if (!result) {
        row.error = result.error().error;
        row.room = {};
        return row;
    }
    const Json* partial = find_member(*result, "partial");
    row.ok = !(partial && partial->is_boolean() && partial->get<bool>());
    row.page = std::move(*result);
    return row;
}

BatchRow batch_timed_out_row(std::string_view text, const BatchJob& job) {
    const auto url = Url::parse(text);
    return {.url = url ? url->to_string() : std::string(text), .error = timeout_error(job.per_url_timeout)};
}

} // namespace mavo::cli
