#include "engine/wait.h"

#include "base/deadline.h"
#include "base/json.h"
#include "base/number.h"
#include "engine/engine_state.h"
#include "html/selector.h"

#include <re2/re2.h>

#include <thread>

namespace mavo::engine {

namespace {

constexpr uint64_t POLL_MS = 25;
/// Page code that runs when the time is up has this much longer to end the poll under way.
constexpr std::chrono::milliseconds POLL_GRACE = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;

} // namespace

std::string condition_text(const PageWaitCondition& condition) {
    struct Describe {
        std::string operator()(const SelectorExists& c) const { return "selector-exists " + c.selector; }
        std::string operator()(const TextContains& c) const { return "text-contains " + c.text; }
        std::string operator()(const UrlMatches& c) const { return "url-matches " + c.pattern; }
        std::string operator()(const NetworkIdle& c) const {
            return fmt::format("network-idle (idle-window={}ms)", c.idle_window_ms);
        }
        std::string operator()(const Time& c) const { return fmt::format("time {}ms", c.span_ms); }
    };
    return std::visit(Describe{}, condition);
}

namespace {

uint64_t wall_ms_since(Clock::time_point start) {
    const auto elapsed = Clock::now() - start;
    return elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

/// One test of a polled condition. The console is kept, so that what the page logs while it is waited on counts.
class Poller {
public:
    Poller(JsEngine& engine, const PageWaitCondition& condition) : engine_(engine), condition_(condition) {}

    EvalResult<bool> holds() {
        if (const auto* selector = std::get_if<SelectorExists>(&condition_))
            return is_true("(document.querySelector(" + to_compact_json(Json(selector->selector)) + ") !== null)");
        if (const auto* text = std::get_if<TextContains>(&condition_)) {
            return is_true("((document.body && document.body.textContent) || '').includes(" +
                           to_compact_json(Json(text->text)) + ")");
        }
        if (const auto* url = std::get_if<UrlMatches>(&condition_))
            return url->matches(page_url());
        const auto& idle = std::get<NetworkIdle>(condition_);
        if (engine_.pending_timer_count() > 0) {
            idle_since_.reset();
            return false;
        }
        if (!idle_since_)
            idle_since_ = engine_.virtual_now_ms();
        return engine_.virtual_now_ms() - *idle_since_ >= idle.idle_window_ms;
    }

    /// The same test, made on the document as it stands, without running page code: for a page whose code was stopped.
    EvalResult<bool> holds_as_it_stands() {
        const html::Document& document = engine_.document();
        if (const auto* selector = std::get_if<SelectorExists>(&condition_)) {
            const auto compiled = html::Selector::parse(selector->selector);
            return compiled && compiled->first(document) != html::NO_NODE;
        }
        if (const auto* text = std::get_if<TextContains>(&condition_)) {
            const html::NodeId body = html::Selector::literal("body").first(document);
            return body != html::NO_NODE && document.text_content(body).find(text->text) != std::string::npos;
        }
        if (const auto* url = std::get_if<UrlMatches>(&condition_))
            return url->matches(href_as_it_stands());
        return holds();
    }

private:
    EvalResult<bool> is_true(const std::string& expression) {
        const Json value = TRY(engine_.eval_keeping_console(expression));
        return value.is_boolean() && value.get<bool>();
    }

    std::string page_url() {
        const auto href = engine_.eval_keeping_console(
            "(typeof location !== 'undefined' && location && location.href) ? String(location.href) : ''");
        if (href && href->is_string() && !href->get_ref<const std::string&>().empty())
            return href->get<std::string>();
        const auto& base = engine_.state().base_url;
        return base ? std::string(base->href()) : std::string();
    }

    /// `location.href` as the history left it, read without running page code: where a page put a getter in place of
    /// either data property, the base URL stands in, as it does in the ordinary test.
    std::string href_as_it_stands() {
        EngineState& state = engine_.state();
        const auto data_property = [](const js::Value& object, std::string_view name) -> std::optional<js::Value> {
            if (!object.is_object())
                return std::nullopt;
            auto own = object.own_property(name);
            if (!own || !*own || !(*own)->getter.is_undefined())
                return std::nullopt;
            return std::move((*own)->value);
        };
        if (const auto location = data_property(state.runtime.global(), "location")) {
            if (const auto href = data_property(*location, "href"); href && href->is_string()) {
                if (auto text = href->to_string(); text && !text->empty())
                    return std::move(*text);
            }
        }
        return state.base_url ? std::string(state.base_url->href()) : std::string();
    }

    JsEngine& engine_;
    const PageWaitCondition& condition_;
    std::optional<uint64_t> idle_since_;
};

EvalResult<> advance(JsEngine& engine, uint64_t span_ms) {
    auto fired = engine.fire_due_timers(span_ms);
    if (!fired && fired.error().kind != JsEvalError::Kind::Interrupted)
        return fail_engine("advance_clock: {}", fired.error().detail);
    return fired;
}

} // namespace

Result<UrlMatches> UrlMatches::compile(std::string pattern) {
    auto regex = std::make_shared<const re2::RE2>(pattern, re2::RE2::Quiet);
    if (!regex->ok())
        return fail("{}", regex->error());
    return UrlMatches{std::move(pattern),
                      [regex](std::string_view url) { return re2::RE2::PartialMatch(url, *regex); }};
}

EvalResult<WaitReport> wait_until(JsEngine& engine, const PageWaitCondition& condition, uint64_t timeout_ms) {
    const uint64_t page_start = engine.virtual_now_ms();
    const auto wall_start = Clock::now();
    const auto time_up = Deadline::later(wall_start, clamped_duration(timeout_ms));
    // The poll under way when the time is up may end, and its test be made: so a timeout of 0 still tests once. Its
    // requests end when the time is up, so that the answers that came by then are delivered in the grace.
    engine.set_deadline(time_up, POLL_GRACE);
    WaitReport report{.condition = condition_text(condition)};
    const auto finish = [&](bool ok) {
        report.ok = ok;
        const uint64_t now = engine.virtual_now_ms();
        report.elapsed_ms = now >= page_start ? now - page_start : 0;
        report.wall_elapsed_ms_unsafe = wall_ms_since(wall_start);
        return report;
    };
    Poller poller(engine, condition);
    // A script that ran past the grace was stopped there; what it left is tested once more, as it stands.
    const auto ended = [&](const EvalResult<bool>& held) -> EvalResult<WaitReport> {
        if (!held && held.error().kind == JsEvalError::Kind::Interrupted)
            return finish(TRY(poller.holds_as_it_stands()));
        return finish(TRY(held));
    };

    if (const auto* time = std::get_if<Time>(&condition)) {
        const EvalResult<bool> passed = [&]() -> EvalResult<bool> {
            TRY(advance(engine, time->span_ms));
            TRY(engine.pump_pending_requests());
            return true;
        }();
        if (!passed && passed.error().kind == JsEvalError::Kind::Interrupted)
            return finish(false);
        return finish(TRY(passed));
    }
    for (;;) {
        const EvalResult<bool> held = [&]() -> EvalResult<bool> {
            TRY(engine.pump_pending_requests());
            TRY(advance(engine, POLL_MS));
            TRY(engine.pump_pending_requests());
            return poller.holds();
        }();
        if (!held || *held || Clock::now() >= time_up)
            return ended(held);
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
}

Json wait_condition_report(const WaitReport& report) {
    Json json = {{"ok", report.ok},
                 {"elapsed_ms", report.elapsed_ms},
                 {"wall_elapsed_ms_unsafe", report.wall_elapsed_ms_unsafe},
                 {"condition", report.condition}};
    if (!report.ok)
        json["error"] = "timeout";
    return json;
}

} // namespace mavo::engine
