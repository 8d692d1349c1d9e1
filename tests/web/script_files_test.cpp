#include "base/ascii.h"
#include "base/json.h"
#include "base/thread.h"
#include "engine/engine_state.h"
#include "engine/environment.h"
#include "engine/js_engine.h"
#include "engine/pump.h"
#include "engine/timers.h"
#include "html/document.h"
#include "html/parser.h"
#include "js/function.h"
#include "support/paths.h"
#include "support/site.h"
#include "web/dom/tree.h"
#include "web/events/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

// Runs the JavaScript files of this folder, each case in a fresh engine; prelude.js says how they are written.
namespace mavo::web {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t PAGE_TIME_LIMIT_MS = 60 * 60 * 1000;
/// A case that passes it hangs. The sanitizers' builds take a few times as long over the cases of tens of megabytes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds WALL_TIME_LIMIT{90};
#else
constexpr std::chrono::seconds WALL_TIME_LIMIT{30};
#endif

std::vector<fs::path> script_files() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(test::source_path("tests/web"))) {
        if (entry.path().extension() == ".js" && entry.path().filename() != "prelude.js")
            files.push_back(entry.path());
    }
    std::ranges::sort(files);
    return files;
}

// Until nodes exist, the dispatch along a path is reached through this: `__dispatchAlongPath([[node, listeners],
// ...], event)`, from the outermost ancestor to the target, where `listeners` may be undefined.
js::Result<bool> dispatch_along_path(const js::Array& path, const js::Value& event) {
    std::vector<EventPathEntry> entries;
    TRY(path.for_each_element([&](const js::Value& step) -> js::Result<> {
        entries.push_back({TRY(step.get(0)), TRY(step.get<ListenerMap>(1))});
        return {};
    }));
    return dispatch_node_event(entries, event);
}

// The page of a file of cases: the .html file of the same name, or an empty page.
std::shared_ptr<html::Document> page_for(const fs::path& file) {
    fs::path markup = file;
    markup.replace_extension(".html");
    const std::string text = fs::exists(markup) ? test::contents_of(markup) : "";
    return std::make_shared<html::Document>(html::parse_document(text));
}

/// What the cases' requests reach: `/echo` answers with the request as JSON, `/status/N` with status N, `/set-cookies`
/// sets the cookies `http=1` (HttpOnly) and `plain=1`, `/endless` sends a body without end, `/large` one of 200 MiB,
/// more than a page has room for, and any other path answers 404.
test::Site& loopback_site() {
    static test::Site* const site = [] {
        auto* made = new test::Site();
        made->route("/echo", [](const test::SiteRequest& request) {
            Json headers = Json::object();
            for (const auto& [name, value] : request.headers) {
                Json& joined = headers[ascii_lowercase(name)];
                joined = joined.is_string() ? joined.get<std::string>() + ", " + value : value;
            }
            const Json echo = {
                {"method", request.method}, {"target", request.target}, {"headers", headers}, {"body", request.body}};
            return test::SiteResponse{
                200, "application/json", {{"X-Twice", "a"}, {"x-twice", "b"}}, to_compact_json(echo)};
        });
        for (const int status : {201, 204, 404, 500})
            made->serve(fmt::format("/status/{}", status),
                        {status, "text/plain", {}, fmt::format("status {}", status)});
        made->serve(
            "/set-cookies",
            {200, "text/plain", {{"Set-Cookie", "http=1; Path=/; HttpOnly"}, {"Set-Cookie", "plain=1; Path=/"}}, ""});
        made->serve("/endless", {.body = std::string(64 << 10, 'a'), .endless = true});
        made->route("/large", [](const test::SiteRequest&) {
            return test::SiteResponse{200, "text/plain", {}, std::string(200 << 20, 'a')};
        });
        made->serve("/bytes", {200,
                               "text/plain",
                               {},
                               std::string("a\xff\xfe"
                                           "b")});
        return made;
    }();
    return *site;
}

/// An engine with the prelude and one file of cases in it.
class CaseEngine {
public:
    static Result<std::unique_ptr<CaseEngine>> load(const fs::path& file) {
        auto engine = std::unique_ptr<CaseEngine>(new CaseEngine(TRY(js::Runtime::create())));
        TRY(engine->start(file));
        return engine;
    }

    Result<std::vector<std::string>> names() {
        return check(TRY(check(runner().invoke("names"))).as<std::vector<std::string>>());
    }

    /// The case's failure, or nothing when it passed.
    Result<std::optional<std::string>> run(size_t index) {
        TRY(check(runner().invoke("start", index)));
        while (true) {
            TRY(engine(engine::pump_pending_requests(*state_)));
            const std::string entries = to_compact_json(console_entries_to_json(state_->take_console()));
            const js::Value polled = TRY(check(runner().invoke("poll", TRY(check(runtime_->parse_json(entries))))));
            if (polled.is_object())
                return check(polled.get<std::optional<std::string>>("failure"));
            if (polled.to_boolean())
                continue;
            if (state_->timers.pending_count() == 0)
                return std::optional<std::string>("the case waits, and no timer is left to wake it");
            if (state_->timers.now_ms() >= PAGE_TIME_LIMIT_MS)
                return std::optional<std::string>("the case did not end within an hour of page time");
            TRY(engine(engine::fire_due_timers(*state_, 1000)));
        }
    }

private:
    // The page's requests and its `document.cookie` share one jar, as a page's do.
    explicit CaseEngine(std::unique_ptr<js::Runtime> runtime, std::shared_ptr<net::CookieJar> jar = make_jar())
        : runtime_(std::move(runtime)),
          state_(std::make_unique<engine::EngineState>(
              *runtime_,
              engine::EngineOptions{.fetch_mode = FetchMode::live(net::HttpClient(net::HttpOptions{.jar = jar})),
                                    .cookie_jar = jar})) {}

    static std::shared_ptr<net::CookieJar> make_jar() { return std::make_shared<net::CookieJar>(); }

    Result<> start(const fs::path& file) {
        const auto deadline = std::chrono::steady_clock::now() + WALL_TIME_LIMIT;
        runtime_->set_interrupt_handler([deadline] { return std::chrono::steady_clock::now() >= deadline; });
        TRY(engine(engine::install_environment(*state_)));
        const Url page = Url::parse(loopback_site().url("/dir/page.html")).value();
        TRY(engine(engine::set_base_url(*state_, page)));
        TRY(check(runtime_->global().set("__siteUrl", loopback_site().url(""))));
        state_->document = page_for(file);
        TRY(engine(engine::install_document(*state_)));
        TRY(check(runtime_->global().set("__dispatchAlongPath", [](const js::Array& path, const js::Value& event) {
            return dispatch_along_path(path, event);
        })));
        // `__treeMemory()`: [what the page tree holds, what it held when the engine took it plus what it was charged
        // since], which every change keeps equal.
        TRY(check(runtime_->global().set("__treeMemory", [this](js::Runtime& runtime) {
            const dom::Tree& tree = state_->document;
            const auto charge = dom::dom_state(runtime).charge_of(tree).value();
            return std::vector<double>{static_cast<double>(tree->memory_usage()),
                                       static_cast<double>(charge.baseline + charge.charged)};
        })));
        const std::string prelude = test::contents_of(test::source_path("tests/web/prelude.js"));
        TRY(check(runtime_->evaluate(prelude, js::Strictness::Sloppy, "prelude.js")));
        const std::string name = file.filename().string();
        TRY(check(runtime_->evaluate(test::contents_of(file), js::Strictness::Sloppy, name.c_str())));
        return {};
    }

    js::Value runner() { return runtime_->global().get("__runner").value(); }

    template <class T>
    Result<T> check(js::Result<T> result) {
        if (result) {
            if constexpr (std::is_void_v<T>)
                return {};
            else
                return std::move(*result);
        }
        const js::Value thrown = runtime_->take_exception();
        if (runtime_->interrupted())
            return fail("the case ran for more than {} s", WALL_TIME_LIMIT.count());
        std::string text = thrown.to_string_lossy().value_or("an exception");
        if (auto stack = thrown.get_own("stack"); stack && stack->is_string())
            text += "\n" + stack->to_string_lossy().value_or("");
        return fail("{}", text);
    }

    template <class T>
    Result<T> engine(engine::EvalResult<T> result) {
        if (result) {
            if constexpr (std::is_void_v<T>)
                return {};
            else
                return std::move(*result);
        }
        return fail("{}: {}", result.error().message, result.error().detail);
    }

    // The runtime comes first, so that it outlives every value that the state holds.
    std::unique_ptr<js::Runtime> runtime_;
    std::unique_ptr<engine::EngineState> state_;
};

/// Each case on a thread of its own, as engines want.
std::vector<std::string> failures_of(const fs::path& file) {
    std::vector<std::string> failures;
    const auto run_all = [&] {
        const auto report = [&](std::string_view name, std::string_view failure) {
            failures.push_back(fmt::format("{} › {}\n{}", file.filename().string(), name, failure));
        };
        auto loaded = CaseEngine::load(file);
        if (!loaded)
            return report("(loading)", loaded.error().message);
        auto names = (*loaded)->names();
        if (!names)
            return report("(loading)", names.error().message);
        if (names->empty())
            return report("(loading)", "the file has no case");
        for (size_t index = 0; index < names->size(); ++index) {
            auto engine = CaseEngine::load(file);
            auto outcome = engine ? (*engine)->run(index) : std::unexpected(engine.error());
            if (!outcome)
                report((*names)[index], outcome.error().message);
            else if (*outcome)
                report((*names)[index], **outcome);
        }
    };
    Thread::start("web-tests", run_all).value().join();
    return failures;
}

class ScriptFile : public testing::TestWithParam<fs::path> {};

TEST_P(ScriptFile, PassesEveryCase) {
    for (const std::string& failure : failures_of(GetParam()))
        ADD_FAILURE() << failure;
}

INSTANTIATE_TEST_SUITE_P(Web, ScriptFile, testing::ValuesIn(script_files()), [](const auto& file) {
    std::string name = file.param.stem().string();
    std::ranges::replace_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

} // namespace
} // namespace mavo::web
