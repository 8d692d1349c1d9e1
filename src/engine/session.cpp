/*
 * Carries out user actions by calling the session scripts inside the page and turning what they
 * return into JSON. Click and type are a single call each. Submitting a form may first fill in
 * fields, then presses the button and gets back a snapshot of the form; the request and the
 * navigation are done from that snapshot here, outside the page. A submission that cannot go
 * through is mostly reported as a value with a reason, not as an error.
 */
#include "engine/session.h"

#include "base/ascii.h"
#include "base/json.h"
#include "base/text.h"
#include "engine/engine_state.h"
#include "engine/evaluation.h"
#include "web/api/form_submission.h"

namespace mavo::engine {

std::string ActionTarget::to_script() const {
    // JSON quoting makes the selector a string literal, so quotes inside it are escaped: selector
    // a[name="q"] with rank 1 gives (document.querySelectorAll("a[name=\"q\"]")[1] || null). An
    // index past the last match is undefined, which the end of the expression turns into null.
    return fmt::format("(document.querySelectorAll({})[{}] || null)", to_compact_json(Json(selector)), rank);
}

namespace {

/// Page work that runs `call`, which calls the function of one of the session scripts of this folder, and settles
/// what it gives.
template <class Call>
JsEngine::PageWork page_call(JsEngine& engine, Call call) {
    // The callable is copied, but what it captured by reference is not, so the work must run
    // before the calling function returns.
    return [&engine, call] {
        EngineState& state = engine.state();
        return deep_resolve(state, call(state));
    };
}

// At most 65536 bytes of a response are used, for the new page as well as for responseBody.
constexpr size_t RESPONSE_BODY_CAP = 0x10000;

// Parameters are cut off first, so "application/problem+json; charset=utf-8" counts as JSON by its
// suffix.
bool is_json_type(std::string_view content_type) {
    const std::string essence = ascii_lowercase(trim(content_type.substr(0, content_type.find(';'))));
    return essence == "application/json" || essence == "text/json" || essence.ends_with("+json");
}

// An array of pairs and not an object, so that a repeated name would keep each of its values.
Json overrides_json(const FormPairs& overrides) {
    Json pairs = Json::array();
    for (const auto& [name, value] : overrides)
        pairs.push_back({name, value});
    return pairs;
}

Json form_attributes(Json result, const web::FormSnapshot& snapshot) {
    result["method"] = snapshot.method;
    result["enctype"] = snapshot.enctype;
    result["action"] = snapshot.action;
    return result;
}

Json submission_outcome(bool matched, bool prevented, bool submitted) {
    return {{"matched", matched}, {"defaultPrevented", prevented}, {"submitted", submitted}};
}

// The checks go from the snapshot to the network, and each early return is an ordinary outcome
// with its reason. Past them, only a failed navigation makes the whole call fail.
EvalResult<Json> submit_snapshot(JsEngine& engine, const Json& value) {
    web::FormSnapshot snapshot;
    if (const auto decoded = web::decode_json(value, snapshot); !decoded) {
        Json outcome = submission_outcome(false, false, false);
        outcome["reason"] = "snapshot_decode_error";
        outcome["error"] = decoded.error().message;
        outcome["raw"] = value;
        return outcome;
    }
    if (!snapshot.matched) {
        Json outcome = submission_outcome(false, false, false);
        outcome["reason"] = "no_form";
        return outcome;
    }
    if (snapshot.default_prevented) {
        Json outcome = submission_outcome(true, true, false);
        outcome["reason"] = "default_prevented";
        // The empty snapshot means that method, enctype and action are present but hold their
        // defaults, not the form's own values.
        return form_attributes(std::move(outcome), {});
    }
    const auto& mode = engine.fetch_mode();
    if (!mode || mode->kind == FetchMode::Kind::DeterministicNoCassette) {
        Json outcome = submission_outcome(true, false, false);
        outcome["reason"] = "no_fetch_client";
        return form_attributes(std::move(outcome), snapshot);
    }
    // The page's URL is read here, before navigate replaces the page.
    auto response = web::submit_form(snapshot, engine.url(), engine.state().request_mode());
    if (!response) {
        Json outcome = submission_outcome(true, false, false);
        outcome["reason"] = "http_error";
        outcome["error"] = JsEvalError::engine(response.error().message).message;
        return form_attributes(std::move(outcome), snapshot);
    }

    // A view into the response, which therefore has to stay alive until the outcome is built.
    const std::string_view body = truncate_utf8(response->body, RESPONSE_BODY_CAP);
    TRY(engine.navigate(body, response->final_url));
    Json outcome = form_attributes(submission_outcome(true, false, true), snapshot);
    outcome["responseStatus"] = response->status;
    outcome["responseUrl"] = response->final_url.href();
    outcome["responseBody"] = body;
    outcome["responseBodyTruncated"] = body.size() < response->body.size();
    if (const auto& type = response->content_type) {
        outcome["responseContentType"] = *type;
        // A cut body is not parsed, since its JSON would be incomplete. A whole one that does not
        // parse just leaves responseJson out.
        if (body.size() == response->body.size() && is_json_type(*type)) {
            if (auto parsed = parse_json(body))
                outcome["responseJson"] = std::move(*parsed);
        }
    }
    return outcome;
}

} // namespace

EvalResult<EvalOutcome> session_click(JsEngine& engine, const ActionTarget& target) {
    return engine.eval_with(page_call(engine, [&](EngineState& state) -> js::Result<js::Value> {
        return state.session_scripts->click.call(target.selector, target.rank);
    }));
}

EvalResult<EvalOutcome> session_type(JsEngine& engine, const ActionTarget& target, std::string_view text) {
    return engine.eval_with(page_call(engine, [&](EngineState& state) -> js::Result<js::Value> {
        return state.session_scripts->type.call(target.selector, target.rank, text);
    }));
}

// With overrides this takes two evaluations, the first to fill in the fields and the second to
// press the button; without them only the second runs.
EvalResult<EvalOutcome> session_submit_form(JsEngine& engine, const ActionTarget& target, const FormPairs& overrides) {
    std::optional<Json> fields;
    if (!overrides.empty()) {
        const auto fill = page_call(engine, [&](EngineState& state) -> js::Result<js::Value> {
            const js::Value pairs = TRY(state.runtime.parse_json(to_compact_json(overrides_json(overrides))));
            return state.session_scripts->fill_form.call(target.selector, target.rank, pairs);
        });
        fields = TRY(engine.eval_with(fill)).value;
    }
    const auto press = page_call(engine, [&](EngineState& state) -> js::Result<js::Value> {
        return state.session_scripts->submit_form.call(target.selector, target.rank);
    });
    // After a fill the console is kept, because a plain evaluation would empty it and lose what
    // the page's listeners wrote during the fill.
    const Json snapshot = fields ? TRY(engine.eval_with_keeping_console(press)) : TRY(engine.eval_with(press)).value;
    // What the old page wrote; the new one's messages stay in the engine.
    EvalOutcome outcome{.console = engine.console_messages()};
    // Comes after the console has been read, as this call may navigate away from the page.
    outcome.value = TRY(submit_snapshot(engine, snapshot));
    if (fields) {
        const auto member = [&](const char* name) {
            // A fill result that is not an object, or lacks the member, is reported as an empty
            // list.
            return fields->is_object() && fields->contains(name) ? fields->at(name) : Json::array();
        };
        outcome.value["fieldsApplied"] = member("applied");
        outcome.value["fieldsSkipped"] = member("skipped");
    }
    return outcome;
}

} // namespace mavo::engine
