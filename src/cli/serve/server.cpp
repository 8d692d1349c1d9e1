#include "cli/serve/server.h"

#include "artifact/plat.h"
#include "base/text.h"
#include "base/version.h"
#include "cli/fetch.h"
#include "cli/output.h"
#include "cli/partial.h"
#include "cli/serve/params.h"
#include "cli/serve/sessions.h"
#include "page/explore.h"
#include "page/page_json.h"

#include <unistd.h>

namespace mavo::cli::serve {

namespace {

using Handler = Result<Json> (*)(ServeState&, const Json&);

/// Every method but `ping` decodes its parameters before it touches any page.
Result<Params> decode(const Record& record, const Json& params) {
    auto decoded = decode_params(record, params);
    if (!decoded)
        return fail("bad params: {}", decoded.error().message);
    return decoded;
}

Result<Json> ping(ServeState&, const Json&) {
    return Json("pong");
}

Result<Json> close(ServeState& state, const Json& json) {
    const Params params = TRY(decode(CLOSE_PARAMS, json));
    return Json{{"closed", state.close(params.string(0))}};
}

Result<page::AnalyzedPage> fetch_for(const ServeState& state, const std::string& url) {
    if (auto parsed = Url::parse(url); !parsed)
        return fail("invalid URL: {}", parsed.error().message);
    auto page = page::open_page_from_str(state.fetcher(), url);
    if (!page)
        return fail("fetch failed: {}", page.error().message);
    return std::move(*page);
}

Result<Json> open(ServeState& state, const Json& json) {
    const Params params = TRY(decode(OPEN_PARAMS, json));
    page::AnalyzedPage page = TRY(fetch_for(state, params.string(0)));
    const uint64_t depth = params.has(1) ? params.json(1).get<uint64_t>() : 0;
    const uint64_t link_cap = std::min(params.optional_u64(2).value_or(20), page::MAX_LINK_CAP);
    if (depth > 0 && link_cap > 0) {
        page.linked_pages =
            page::explore_links(state.fetcher(), page, {.depth = static_cast<uint8_t>(depth), .link_cap = link_cap});
    }

    const std::string page_id = state.new_page_id();
    Json result = page::page_to_json(page);
    serialize_partial_info(result, {}, {}, 0);
    // The hash covers the page, not the session that holds it.
    result["plat_hash"] = artifact::plat_hash(result);
    result["page_id"] = page_id;
    state.store(page_id, PageSession(std::move(page), params.strings(3)));
    return result;
}

Result<Json> navigate(ServeState& state, const Json& json) {
    const Params params = TRY(decode(NAVIGATE_PARAMS, json));
    page::AnalyzedPage page = TRY(fetch_for(state, params.string(0)));
    const std::string url = page.url.to_string();
    Json scripts;
    std::optional<std::string> target = params.optional_string(1);
    if (!target)
        target = state.active_page();
    if (PageSession* session = target ? state.find(*target) : nullptr) {
        if (session->engine) {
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

Result<Json> eval(ServeState& state, const Json& json) {
    const Params params = TRY(decode(EVAL_PARAMS, json));
    PageSession& session = *TRY(state.script_session(params.optional_string(1)));
    auto outcome = session.engine->eval(params.string(0));
    session.keep_script_failures();
    if (!outcome)
        return fail("js eval failed: {}", outcome.error().message);
    return Json{{"console", web::console_entries_to_json(outcome->console)},
                {"ok", true},
                {"url", session.engine->url().to_string()},
                {"value", std::move(outcome->value)}};
}

struct Method {
    std::string_view name;
    Handler handler;
};

constexpr Method METHODS[] = {
    {"open", open}, {"close", close}, {"ping", ping}, {"eval", eval}, {"navigate", navigate},
};

std::string ready_line() {
    Json methods = Json::array();
    for (const Method& method : METHODS)
        methods.push_back(method.name);
    const Json ready{{"jsonrpc", "2.0"}, {"method", "ready"}, {"params", {{"methods", methods}, {"version", VERSION}}}};
    return to_compact_json(ready);
}

OrderedJson error_response(const Json& id, int code, std::string message) {
    OrderedJson response = OrderedJson::object();
    append_member(response, "jsonrpc", "2.0");
    append_member(response, "id", OrderedJson(id));
    append_member(response, "error", OrderedJson{{"code", code}, {"message", std::move(message)}});
    return response;
}

OrderedJson handle(ServeState& state, std::string_view line) {
    const auto parsed = parse_json(line);
    if (!parsed)
        return error_response(nullptr, -32700, "parse error: " + parsed.error().message);
    const auto request = decode_params(REQUEST, *parsed);
    if (!request)
        return error_response(nullptr, -32700, "parse error: " + request.error().message);
    const Json id = request->has(1) ? request->json(1) : Json();
    if (request->string(0) != "2.0")
        return error_response(id, -32600, "`jsonrpc` must be \"2.0\"");
    const std::string name = request->string(2);
    const auto* method = std::ranges::find(METHODS, name, &Method::name);
    if (method == std::end(METHODS))
        return error_response(id, -32601, fmt::format("unknown method `{}`", name));
    auto result = method->handler(state, request->has(3) ? request->json(3) : Json());
    if (!result)
        return error_response(id, -32603, std::move(result.error().message));
    OrderedJson response = OrderedJson::object();
    append_member(response, "jsonrpc", "2.0");
    append_member(response, "id", OrderedJson(id));
    append_member(response, "result", OrderedJson(std::move(*result)));
    return response;
}

/// Standard input a line at a time; the line feed, and one carriage return before it, taken off.
class LineReader {
public:
    /// None at the end of input.
    Result<std::optional<std::string>> next() {
        while (true) {
            if (const size_t end = buffer_.find('\n', scanned_); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                scanned_ = 0;
                return finish(std::move(line));
            }
            scanned_ = buffer_.size();
            char chunk[8192];
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return fail("{}", std::strerror(errno));
            if (got == 0) {
                if (buffer_.empty())
                    return std::nullopt;
                return finish(std::exchange(buffer_, {}));
            }
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

private:
    static Result<std::optional<std::string>> finish(std::string line) {
        if (line.ends_with('\r'))
            line.pop_back();
        if (!is_valid_utf8(line))
            return fail("stream did not contain valid UTF-8");
        return line;
    }

    std::string buffer_;
    size_t scanned_ = 0;
};

} // namespace

ExitCode run_server() {
    ServeState state(build_page_client(0));
    if (!try_print(ready_line() + '\n'))
        return ExitCode::Failure;
    LineReader reader;
    while (true) {
        auto line = reader.next();
        if (!line) {
            print_error("stdin read error: {}", line.error().message);
            return ExitCode::Failure;
        }
        if (!*line)
            return ExitCode::Success;
        const std::string_view request = trim(**line);
        if (request.empty())
            continue;
        if (!try_print(to_compact_json(handle(state, request)) + '\n'))
            return ExitCode::Success;
    }
}

} // namespace mavo::cli::serve
