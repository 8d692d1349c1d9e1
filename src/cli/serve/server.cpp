#include "cli/serve/server.h"

#include "agent/act.h"
#include "agent/locate.h"
#include "agent/read.h"
#include "artifact/plat.h"
#include "base/text.h"
#include "base/version.h"
#include "cli/engines.h"
#include "cli/fetch.h"
#include "cli/output.h"
#include "cli/page_action.h"
#include "cli/partial.h"
#include "cli/read_include.h"
#include "cli/serve/params.h"
#include "cli/serve/sessions.h"
#include "engine/wait.h"
#include "page/explore.h"
#include "page/page_json.h"
#include "page/views.h"
#include "search/run.h"

#include <unistd.h>

namespace mavo::cli::serve {

namespace {

/// A request's decoded parameters, and for a method on a page the page it works on: the one it names, or else the
/// active one. Both are decided before the method runs, on that page's thread.
struct Call {
    Params params;
    std::optional<std::string> page_id;
};

using Handler = Result<Json> (*)(ServeState&, const Call&);

Result<Json> ping(ServeState&, const Call&) {
    return Json("pong");
}

Result<Json> close(ServeState& state, const Call& call) {
    return Json{{"closed", state.close(call.params.string(0))}};
}

/// The page, fetched where the process has room for a small one (`room_to_fetch`) and analysed where it has room for
/// this one (`room_for_page`).
Result<page::AnalyzedPage> fetch_for(const ServeState& state, const std::string& url) {
    if (auto parsed = Url::parse(url); !parsed)
        return fail("invalid URL: {}", parsed.error().message);
    const net::FetchResult<Url> parsed = net::parse_fetch_url(url);
    MemoryAccount::Reservation room = TRY(room_to_fetch());
    auto fetched = parsed ? state.page_fetcher().fetch(*parsed, net::DataUrls::Refused)
                          : net::FetchResult<>(std::unexpected(parsed.error()));
    if (!fetched)
        return fail("fetch failed: {}", net::fetch_error_into_message(fetched.error()).message);
    // What was kept for the fetch goes first, so that the page is not weighed beside it.
    room = {};
    room = TRY(room_for_page(fetched->body.size(), page_memory(fetched->body)));
    return page::analyze_page(url, std::move(*fetched));
}

Result<Json> open(ServeState& state, const Call& call) {
    const Params& params = call.params;
    page::AnalyzedPage page = TRY(fetch_for(state, params.string(0)));
    const uint64_t depth = params.has(1) ? params.json(1).get<uint64_t>() : 0;
    const uint64_t link_cap = std::min(params.optional_u64(2).value_or(20), page::MAX_LINK_CAP);
    if (depth > 0 && link_cap > 0) {
        page.linked_pages = page::explore_links(state.page_fetcher(), page,
                                                {.depth = static_cast<uint8_t>(depth), .link_cap = link_cap});
    }

    const std::string page_id = state.new_page_id();
    Json result = page::page_to_json(page);
    serialize_partial_info(result, with_surface_cuts({}, cuts_of(page)), {}, 0);
    // The hash covers the page, not the session that holds it.
    result["plat_hash"] = artifact::plat_hash(result);
    result["page_id"] = page_id;
    state.store(page_id, PageSession(std::move(page), params.strings(3)));
    return result;
}

Result<Json> navigate(ServeState& state, const Call& call) {
    page::AnalyzedPage page = TRY(fetch_for(state, call.params.string(0)));
    const std::string url = page.url.to_string();
    Json scripts;
    std::optional<std::string> target = call.page_id;
    if (PageSession* session = target ? state.find(*target) : nullptr) {
        if (session->engine) {
            state.make_room_for(*session, true);
            state.bound(*session->engine);
            const auto report = session->engine->navigate(page.html, page.url);
            if (!report)
                return fail("js session navigate failed: {}", report.error().message);
            scripts = report->to_json();
        }
        session->replace_page(std::move(page));
    } else {
        target = state.new_page_id();
        state.store(*target, PageSession(std::move(page), {}));
    }
    return Json{{"ok", true}, {"op", "navigate"}, {"url", url}, {"page_id", *target}, {"scripts", scripts}};
}

Result<Json> eval(ServeState& state, const Call& call) {
    PageSession& session = *TRY(state.script_session(call.page_id));
    session.console.clear();
    auto outcome = session.engine->eval(call.params.string(0));
    session.keep_script_failures();
    if (!outcome)
        return fail("js eval failed: {}", outcome.error().message);
    return Json{{"console", web::console_entries_to_json(outcome->console)},
                {"ok", true},
                {"url", session.engine->url().to_string()},
                {"value", std::move(outcome->value)}};
}

Result<Json> ls(ServeState& state, const Call& call) {
    const Params& params = call.params;
    const PageSession& session = *TRY(state.session(params.string(0)));
    return page::ls_view(session.page, params.string(1, "/"));
}

Result<Json> cat(ServeState& state, const Call& call) {
    const Params& params = call.params;
    const PageSession& session = *TRY(state.session(params.string(0)));
    auto view = page::cat_view(session.page, params.string(1));
    if (!view)
        return fail("{}", view.error().message);
    return std::move(*view);
}

Result<Json> find(ServeState& state, const Call& call) {
    const Params& params = call.params;
    const PageSession& session = *TRY(state.session(params.string(0)));
    Json view = page::find_view(
        session.page,
        {.role = params.optional_string(1), .name = params.optional_string(2), .section = params.optional_string(3)});
    return Json{{"count", std::move(view["count"])}, {"matches", std::move(view["matches"])}};
}

agent::ElementLocator element_locator(const Params& params, size_t ref, size_t locator) {
    agent::ElementLocator element{.ref = params.optional_string(ref)};
    if (params.has(locator)) {
        const Json& fields = params.json(locator);
        const auto field = [&](const char* key) -> std::optional<std::string> {
            if (!fields.contains(key))
                return std::nullopt;
            return fields.at(key).get<std::string>();
        };
        element.text = field("text");
        element.selector = field("selector");
        element.aria_label = field("aria_label");
    }
    return element;
}

std::string locator_message(const agent::LocatorError& error, const agent::ElementLocator& locator) {
    using Kind = agent::LocatorError::Kind;
    switch (error.kind) {
    case Kind::MissingLocator: return "need either `ref` or `locator: {text|selector|aria_label}`";
    case Kind::RefAndLocatorMixed: return "cannot pass both `ref` and `locator`";
    case Kind::RefNotFound: return fmt::format("no element at ref `{}`", error.ref);
    case Kind::InvalidSelector: return error.selector->message;
    case Kind::NotMatched: return "no element matched locator " + describe_locator(locator);
    case Kind::Ambiguous: break;
    }
    Json candidates = Json::array();
    for (const page::ActionEntry& entry : error.candidates) {
        candidates.push_back(
            {{"name", value_or_null(entry.name)}, {"ref", entry.ref}, {"role", entry.role}, {"tag", entry.tag}});
    }
    const Json described{{"candidates", std::move(candidates)},
                         {"kind", "ambiguous"},
                         {"locator",
                          {{"aria_label", value_or_null(locator.aria_label)},
                           {"selector", value_or_null(locator.selector)},
                           {"text", value_or_null(locator.text)}}},
                         {"matched", error.candidates.size()}};
    return fmt::format("ambiguous: {} elements matched; candidates={}", error.candidates.size(),
                       to_compact_json(described));
}

/// The element that an action reaches, and the session whose engine holds it.
struct Element {
    PageSession& session;
    page::ActionEntry entry;
    engine::ActionTarget target;
};

/// Resolves the locator in the session's action list and counts the element among its selector's matches in the
/// markup that list was built from, so that a look-alike earlier in the page is not the one acted on.
Result<Element> locate(ServeState& state, const std::string& page_id, const agent::ElementLocator& locator) {
    PageSession& session = *TRY(state.session(page_id));
    auto entry = agent::resolve_action_locator(locator, session.actions_document(), session.actions());
    if (!entry)
        return fail("{}", locator_message(entry.error(), locator));
    auto target = agent::action_target(session.actions_document(), *entry);
    if (!target)
        return fail("{}", no_selector_message(*entry));
    TRY(state.start_engine(session));
    // Every action is an evaluation.
    session.console.clear();
    return Element{session, std::move(*entry), std::move(*target)};
}

Json action_result(std::string_view op, const Element& element, engine::EvalOutcome outcome, bool ok, Json value) {
    const auto id = element.entry.attr("id");
    return Json{{"console", web::console_entries_to_json(outcome.console)},
                {"element_id", id && !id->empty() ? Json(*id) : Json()},
                {"ok", ok},
                {"op", op},
                {"ref", element.entry.ref},
                {"result", std::move(outcome.value)},
                {"selector", element.target.selector},
                {"url", element.session.engine->url().href()},
                {"value", std::move(value)}};
}

Result<Json> click(ServeState& state, const Call& call) {
    const Params& params = call.params;
    const std::string page_id = TRY(state.chosen_page(call.page_id));
    Element element = TRY(locate(state, page_id, element_locator(params, 0, 1)));
    auto clicked = engine::session_click(*element.session.engine, element.target);
    element.session.keep_script_failures();
    if (!clicked)
        return fail("js click failed: {}", clicked.error().message);
    const bool ok = agent::action_matched(clicked->value);
    return action_result("click", element, std::move(*clicked), ok, Json());
}

Result<Json> fill(ServeState& state, const Call& call) {
    const Params& params = call.params;
    const std::string page_id = TRY(state.chosen_page(call.page_id));
    Element element = TRY(locate(state, page_id, element_locator(params, 0, 1)));
    const std::string value = params.string(2);
    auto typed = engine::session_type(*element.session.engine, element.target, value);
    element.session.keep_script_failures();
    if (!typed)
        return fail("js fill failed: {}", typed.error().message);
    const bool ok = agent::action_matched(typed->value);
    return action_result("fill", element, std::move(*typed), ok, value);
}

/// One pair for each member of an object, its value as text; none for an absent or null value.
Result<FormPairs> json_object_to_string_pairs(const Params& params, size_t field, std::string_view name) {
    FormPairs pairs;
    if (!params.has(field))
        return pairs;
    const Json& object = params.json(field);
    if (!object.is_object())
        return fail("`{}`: expected a JSON object at the top level, got {}", name, to_compact_json(object));
    for (const auto& [key, value] : object.items()) {
        if (value.is_array() || value.is_object()) {
            return fail("`{}`: value for `{}` must be a string/number/bool/null, got {}", name, key,
                        to_compact_json(value));
        }
        pairs.emplace_back(key, value.is_string() ? value.get<std::string>()
                                : value.is_null() ? std::string()
                                                  : to_compact_json(value));
    }
    return pairs;
}

Result<Json> submit(ServeState& state, const Call& call) {
    const Params& params = call.params;
    const std::string page_id = TRY(state.chosen_page(call.page_id));
    const FormPairs fields = TRY(json_object_to_string_pairs(params, 2, "field"));
    // A name in both takes the value of `field`.
    FormPairs pairs;
    for (auto& pair : TRY(json_object_to_string_pairs(params, 3, "data"))) {
        if (std::ranges::none_of(fields, [&](const auto& field) { return field.first == pair.first; }))
            pairs.push_back(std::move(pair));
    }
    std::ranges::copy(fields, std::back_inserter(pairs));

    Element element = TRY(locate(state, page_id, element_locator(params, 0, 1)));
    auto submitted = engine::session_submit_form(*element.session.engine, element.target, pairs);
    element.session.keep_script_failures();
    if (!submitted)
        return fail("js submit failed: {}", submitted.error().message);
    const bool ok = agent::submission_succeeded(submitted->value);
    Json result = action_result("submit", element, std::move(*submitted), ok, Json());
    result["postUrl"] = result["url"];
    return result;
}

Result<engine::PageWaitCondition> wait_condition(const Params& params) {
    const bool network_idle = params.has(4) && params.json(4).get<bool>();
    const size_t count = params.has(1) + params.has(2) + params.has(3) + network_idle + params.has(6);
    if (count != 1) {
        return fail("wait: exactly one of selector_exists / text_contains / url_matches / network_idle / time_ms is "
                    "required (got {})",
                    count);
    }
    if (params.has(1))
        return engine::SelectorExists{params.string(1)};
    if (params.has(2))
        return engine::TextContains{params.string(2)};
    if (params.has(3)) {
        auto compiled = engine::UrlMatches::compile(params.string(3));
        if (!compiled)
            return fail("url_matches: invalid regex: {}", compiled.error().message);
        return std::move(*compiled);
    }
    if (network_idle)
        return engine::NetworkIdle{params.optional_u64(5).value_or(500)};
    return engine::Time{*params.optional_u64(6)};
}

Result<Json> wait(ServeState& state, const Call& call) {
    const Params& params = call.params;
    const std::string page_id = TRY(state.chosen_page(call.page_id));
    const engine::PageWaitCondition condition = TRY(wait_condition(params));
    PageSession& session = *TRY(state.script_session(page_id, params.strings(8)));
    auto report = engine::wait_until(*session.engine, condition, params.optional_u64(7).value_or(30'000));
    session.keep_script_failures();
    if (!report)
        return fail("wait failed: {}", report.error().message);

    Json result = engine::wait_condition_report(*report);
    const std::string_view reason = report->ok ? script_outcome_name(session.script_failures).reason : "wait_timeout";
    serialize_partial_info(result, {.partial = reason != "ok", .reason = std::string(reason)}, session.script_failures,
                           web::count_console_errors(session.keep_console(session.engine->console_messages())));
    return result;
}

Result<std::vector<search::SearchEngine>> search_engines(const Params& params) {
    if (!params.has(2))
        return search::default_search_engines();
    const Json& engines = params.json(2);
    if (engines.is_string())
        return search::parse_search_engines(engines.get<std::string>());
    if (!engines.is_array())
        return fail("engines: expected string or array of strings, got {}", to_compact_json(engines));
    std::vector<search::SearchEngine> chosen;
    for (const Json& element : engines) {
        if (!element.is_string())
            return fail("engines: array entries must be strings, got {}", to_compact_json(element));
        const std::string_view name = trim(element.get_ref<const std::string&>());
        if (name.empty())
            continue;
        const auto engine = search::engine_from_name(name);
        if (!engine) {
            return fail("engines: unknown engine `{}` — supported: mojeek, brave, marginalia, ddg, ddg-lite, searxng, "
                        "wiki",
                        name);
        }
        if (std::ranges::find(chosen, *engine) == chosen.end())
            chosen.push_back(*engine);
    }
    if (chosen.empty())
        return fail("engines: list must contain at least one engine");
    return chosen;
}

/// The parameter, or else the environment's; neither counts when it is blank.
std::optional<std::string> searx_url(const Params& params) {
    if (auto given = params.optional_string(3); given && !trim(*given).empty())
        return given;
    return search::searx_url_from_environment();
}

Result<Json> search(ServeState& state, const Call& call) {
    const Params& params = call.params;
    const std::string query(trim(params.string(0)));
    if (query.empty())
        return fail("search: `query` must not be empty");
    const uint64_t limit = params.optional_u64(1).value_or(30);
    search::SearchRequest request{.query = query,
                                  .engines = TRY(search_engines(params)),
                                  .limit = std::clamp<uint64_t>(limit, 1, 100),
                                  .searx_url = searx_url(params),
                                  .timeout_ms = params.optional_u64(4)};
    search::SearchRun run = search::run_search(request, state.search_setup());
    for (const std::string& note : run.notes)
        print_error("{}", note);
    return std::move(run.output);
}

/// Gives back what `value` holds now, rather than when its owner ends.
template <class T>
void release(T& value) {
    [[maybe_unused]] const T gone = std::move(value);
}

Result<Json> read(ServeState& state, const Call& call) {
    const Params& params = call.params;
    const std::string page_id = TRY(state.chosen_page(call.page_id));
    const ReadInclude include = parse_read_include(params.optional_string(1));
    if (!include.unknown.empty()) {
        return fail("unknown include key(s): {} (valid: text,forms,cookies,console,framework,scripts)",
                    join(include.unknown, ", "));
    }
    PageSession& session = *TRY(state.script_session(page_id, params.strings(3)));
    const bool complete = params.has(4) && params.json(4).get<bool>();
    const page::AnalyzedPage& stored = session.page;
    const Url url = session.engine->url();
    // The refs of an earlier read count no more once this one begins, and their parse would only stand beside the
    // engine and this read's own.
    session.live_actions.reset();
    // What the scripts left is weighed as a page of the markup fetched, or, where they built more, of a quarter of what
    // the engine holds past its start, whose document is then most of it.
    const size_t engine_memory = session.engine->memory_in_use();
    const size_t markup =
        std::max(stored.html.size(), (engine_memory - std::min(engine_memory, ENGINE_BUILT_INS_MEMORY)) / 4);
    const MemoryAccount::Reservation room = TRY(room_for_page(markup, page_memory(stored.html, markup)));
    agent::LiveDocument live =
        agent::read_live_document(*session.engine, stored.input_url, url, stored.http_status, complete);
    session.keep_script_failures();
    for (const std::string& warning : live.warnings)
        print_error("{}", escape_control_characters(warning));
    page::AnalyzedPage& seen = live.page;
    const std::vector<engine::ConsoleMessage>& console = session.keep_console(std::move(live.console));
    // The inline data shown is that of the page as fetched.
    SurfaceCuts cuts = cuts_of(seen);
    cuts.markup = cuts.markup || stored.markup_cut;
    cuts.nodes = cuts.nodes || stored.nodes_cut;
    cuts.inline_data = stored.inline_data_cut;
    cuts.console = live.console_cut;

    // The page's engine lives on beside the result, so each part of the analysis goes once the result has it; the
    // markup, which the result does not show, goes first.
    release(seen.html);
    Json result{{"url", url.href()},
                {"title", seen.tree.title},
                {"description", value_or_null(seen.tree.description)},
                {"metadata", page::serialize_metadata(seen.metadata)},
                {"tree", page::serialize_html_tree(seen.tree)},
                {"actions", page::serialize_action_list(seen.actions)}};
    release(seen.tree);
    release(seen.metadata);
    if (!stored.inline_data.empty())
        result["inline_data"] = stored.inline_data;
    if (!stored.data_attrs.empty())
        result["data_attrs"] = page::serialize_data_attrs(stored.data_attrs);
    if (include.text)
        result["text"] = std::move(seen.text);
    release(seen.text);
    if (include.forms)
        result["forms"] = std::move(live.forms.array);
    if (include.cookies)
        result["cookies"] = agent::response_cookies_to_json(stored);
    if (include.console)
        result["console"] = web::console_entries_to_json(console);
    if (include.framework)
        result["framework"] = agent::detect_framework(stored);
    if (include.scripts)
        result["scripts"] = nullptr;

    result["content_hash"] = live.snapshot.content_hash;
    result["delta"] =
        state.read_snapshots().exchange(url.to_string(), params.optional_string(2), std::move(live.snapshot));
    const std::string_view reason = script_outcome_name(session.script_failures).reason;
    serialize_partial_info(
        result,
        with_forms_cut(with_surface_cuts({.partial = reason != "ok", .reason = std::string(reason)}, cuts),
                       live.forms.cut),
        session.script_failures, web::count_console_errors(console));
    result["lazy_hints"] = agent::lazy_hints_to_json(live.hints);
    if (live.settle)
        result["scroll"] = agent::settle_report_to_json(*live.settle);
    result["plat_hash"] = artifact::plat_hash(result);
    result["page_id"] = page_id;

    // From here on the element actions count in what this read saw.
    session.live_actions = PageSession::LiveActions{std::move(live.page.document), std::move(live.page.actions)};
    return result;
}

/// Whether a method fetches or runs a page, and so ends by the server's method limit. `wait` runs the page within its
/// own `timeout_ms` once its engine has started, and `search` has limits of its own.
enum class Bound { None, MethodLimit };

struct Method {
    std::string_view name;
    Handler handler;
    /// Its parameters, which it is given decoded; none for `ping`, which takes any.
    const Record* record = nullptr;
    Bound bound = Bound::None;
    /// For a method that runs on the thread of the page it works on, where that page's engine lives: the field that
    /// names the page, which is else the active one.
    std::optional<size_t> page_field = std::nullopt;
};

constexpr Method METHODS[] = {
    {"open", open, &OPEN_PARAMS, Bound::MethodLimit},
    {"ls", ls, &LS_PARAMS},
    {"cat", cat, &CAT_PARAMS},
    {"find", find, &FIND_PARAMS},
    {"close", close, &CLOSE_PARAMS},
    {"ping", ping},
    {"fill", fill, &FILL_PARAMS, Bound::MethodLimit, 3},
    {"click", click, &CLICK_PARAMS, Bound::MethodLimit, 2},
    {"submit", submit, &SUBMIT_PARAMS, Bound::MethodLimit, 4},
    {"eval", eval, &EVAL_PARAMS, Bound::MethodLimit, 1},
    {"navigate", navigate, &NAVIGATE_PARAMS, Bound::MethodLimit, 1},
    {"read", read, &READ_PARAMS, Bound::MethodLimit, 0},
    {"wait", wait, &WAIT_PARAMS, Bound::MethodLimit, 0},
    {"search", search, &SEARCH_PARAMS},
};

/// Every method but `ping` decodes its parameters before it touches any page, and the page it works on is decided
/// from them, whichever form they came in.
Result<Call> decode_call(const ServeState& state, const Method& method, Json params) {
    if (!method.record)
        return Call{Params(std::vector<std::optional<Json>>{}), std::nullopt};
    auto decoded = decode_params(*method.record, std::move(params));
    if (!decoded)
        return fail("bad params: {}", decoded.error().message);
    std::optional<std::string> page_id;
    if (method.page_field) {
        page_id = decoded->optional_string(*method.page_field);
        if (!page_id)
            page_id = state.active_page();
    }
    return Call{std::move(*decoded), std::move(page_id)};
}

/// Runs the method under its deadline, on the thread of the page it works on. An engine it left stopped mid-script is
/// not trusted again, nor one whose page code did not come back: its page is closed, and the failure says so.
Result<Json> run_method(ServeState& state, const Method& method, Json params) {
    const Call call = TRY(decode_call(state, method, std::move(params)));
    const auto deadline =
        method.bound == Bound::MethodLimit ? std::optional(Deadline::after(state.method_limit())) : std::nullopt;
    state.set_deadline(deadline);
    Result<Json> result = fail("");
    const auto handle = [&] { result = method.handler(state, call); };
    const Result<bool> came_back = state.run_on_page(call.page_id, handle);
    state.set_deadline(std::nullopt);
    if (!came_back)
        return std::unexpected(came_back.error());
    std::string message = fmt::format("timeout: `{}` ran out of time", method.name);
    if (!*came_back)
        return fail("{}; page `{}` is closed, its engine having been left running", message, *call.page_id);
    const bool stopped = call.page_id && state.close_if_stopped(*call.page_id);
    if (!stopped && (result || !deadline || !deadline->passed()))
        return result;
    // A condition that held when the page's code was stopped is reported as held; the page is closed all the same.
    if (method.handler == wait && result && result->value("ok", false))
        return result;
    if (stopped)
        message += fmt::format("; page `{}` is closed, its engine having been stopped mid-script", *call.page_id);
    return fail("{}", message);
}

std::string ready_line() {
    Json methods = Json::array();
    for (const Method& method : METHODS)
        methods.push_back(method.name);
    const Json ready{{"jsonrpc", "2.0"}, {"method", "ready"}, {"params", {{"methods", methods}, {"version", VERSION}}}};
    return to_compact_json(ready);
}

/// The members `jsonrpc` and `id`, in that order, and then the one named, whose value is written as it stands: a
/// result is never copied to be put in order.
std::string response(const Json& id, std::string_view member, const Json& value) {
    std::string line = R"({"jsonrpc":"2.0","id":)";
    append_compact_json(line, id);
    line += fmt::format(R"(,"{}":)", member);
    append_compact_json(line, value);
    line += '}';
    return line;
}

std::string error_response(const Json& id, int code, std::string message) {
    return response(id, "error", {{"code", code}, {"message", std::move(message)}});
}

} // namespace

std::string handle_request(ServeState& state, std::string_view line) {
    std::optional<MemoryAccount::Reservation> room;
    auto request = decode_request(line, room);
    if (!request)
        return error_response(nullptr, -32700, "parse error: " + request.error().message);
    const Json id = request->take(1);
    if (request->string(0) != "2.0")
        return error_response(id, -32600, "`jsonrpc` must be \"2.0\"");
    const Json name = request->take(2);
    const std::string& method_name = name.get_ref<const std::string&>();
    const auto* method = std::ranges::find(METHODS, method_name, &Method::name);
    if (method == std::end(METHODS)) {
        // Made in place: a long name is not copied more than once.
        std::string message;
        message.reserve(method_name.size() + 20);
        message.append("unknown method `").append(method_name).append("`");
        return error_response(id, -32601, std::move(message));
    }
    auto result = run_method(state, *method, request->take(3));
    if (!result)
        return error_response(id, -32603, std::move(result.error().message));
    return response(id, "result", *result);
}

Result<std::optional<LineReader::Line>> LineReader::next() {
    // Once the line is past the limit, or past what memory has room for, what was read of it goes, and the rest is read
    // up to its end to go the same way.
    std::optional<Line> dropped;
    while (true) {
        if (const size_t end = buffer_.find('\n', scanned_); end != std::string::npos) {
            if (!dropped && end > limit_)
                dropped = Line{.too_long = true};
            scanned_ = 0;
            if (dropped) {
                buffer_.erase(0, end + 1);
                return dropped;
            }
            // The line's bytes are the process's own from here on, and its values are weighed with them.
            room_.reset();
            // A long line takes the buffer with it, so that it is not copied and is given back with the line; what
            // followed it goes to a buffer of its own size.
            if (buffer_.capacity() > LONG_LINE) {
                std::string line = std::exchange(buffer_, buffer_.substr(end + 1));
                line.resize(end);
                return finish(std::move(line));
            }
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return finish(std::move(line));
        }
        if (dropped) {
            buffer_.clear();
        } else if (buffer_.size() > limit_) {
            dropped = Line{.too_long = true};
            buffer_ = std::string();
            room_.reset();
        }
        scanned_ = buffer_.size();
        char chunk[CHUNK];
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail("{}", std::strerror(errno));
        if (got == 0) {
            if (dropped)
                return dropped;
            room_.reset();
            if (buffer_.empty())
                return std::nullopt;
            return finish(std::exchange(buffer_, {}));
        }
        // The buffer holds at most the limit and one chunk, and grows by doubling from what has arrived.
        if (!dropped &&
            !MemoryAccount::make_room_in_process(buffer_, static_cast<size_t>(got), limit_ + CHUNK, room_)) {
            dropped = Line{.memory_left = MemoryAccount::process().measure().room()};
            buffer_ = std::string();
            room_.reset();
            scanned_ = 0;
        }
        buffer_.append(chunk, static_cast<size_t>(got));
    }
}

Result<std::optional<LineReader::Line>> LineReader::finish(std::string line) {
    if (line.ends_with('\r'))
        line.pop_back();
    if (!is_valid_utf8(line))
        return fail("stream did not contain valid UTF-8");
    return Line{std::move(line)};
}

Result<> serve_lines(ServeState& state, LineReader& reader, const std::function<bool(std::string)>& answer) {
    while (true) {
        const std::optional<LineReader::Line> line = TRY(reader.next());
        if (!line)
            return {};
        if (line->too_long || line->memory_left) {
            const std::string message =
                line->too_long ? fmt::format("parse error: the line exceeds {} bytes", reader.limit())
                               : fmt::format("parse error: too large: the line exceeds the {} bytes of memory left",
                                             *line->memory_left);
            if (!answer(error_response(nullptr, -32700, message)))
                return {};
            continue;
        }
        const std::string_view request = trim(line->text);
        if (request.empty())
            continue;
        if (!answer(handle_request(state, request)))
            return {};
    }
}

ExitCode run_server(std::chrono::milliseconds method_limit, EngineHook engine_hook) {
    ServeState state(build_page_client(0), {}, method_limit, engine_budget_within_bounds(), std::move(engine_hook));
    if (!try_print(ready_line() + '\n'))
        return ExitCode::Failure;
    LineReader reader(STDIN_FILENO);
    // A reader that has gone ends the server as the end of input does.
    const auto served = serve_lines(state, reader, [](std::string answer) {
        answer += '\n';
        return try_print(answer);
    });
    if (!served) {
        print_error("stdin read error: {}", served.error().message);
        return ExitCode::Failure;
    }
    return ExitCode::Success;
}

} // namespace mavo::cli::serve
