#pragma once

#include "engine/eval_error.h"
#include "engine/import_map.h"
#include "engine/script_report.h"
#include "engine/seeded_random.h"
#include "engine/timer_scheduler.h"
#include "web/realm.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The inside of a `JsEngine`, for the files of this folder.
namespace mavo::engine {

struct EngineOptions;

/// The realm, and what only the engine needs beside it.
struct EngineState : web::Realm {
    EngineState(js::Runtime& runtime, EngineOptions options);

    /// Runs a script of this folder, such as "deep_resolve.js", and gives what it returns.
    js::Result<js::Value> run_engine_script(std::string_view name);
    js::Result<js::Value> run_engine_script(std::string_view name, const js::Value& natives);

    /// `base_url`, or about:blank.
    Url base_url_or_blank() const;

    /// Hands the entries over; what they took still counts towards `web::CONSOLE_CAP`.
    std::vector<web::ConsoleMessage> take_console();
    /// Drops the entries, for a load or an evaluation that begins: the cap counts afresh.
    void empty_console();
    /// Writes a console entry with one text, on the engine's own behalf: it counts towards `web::CONSOLE_CAP` and is
    /// charged as the page's own entries are.
    js::Result<> log(web::ConsoleLevel level, std::string text);

    /// Keeps a failure of the page's scripts, charged to the engine while it holds it.
    js::Result<> record_failure(ScriptFailure failure);
    /// Hands the failures over, with all that they hold.
    std::vector<ScriptFailure> take_script_failures();

    /// Takes the pending exception and makes an engine failure of it: `prefix` and the exception's message.
    std::unexpected<JsEvalError> fail_with_exception(std::string_view prefix);

    /// Passes a value on, or fails in that way. Without a prefix, it is for work that only the interrupt can stop.
    template <class T>
    EvalResult<T> check(js::Result<T> result, std::string_view prefix = "") {
        if (!result)
            return fail_with_exception(prefix);
        if constexpr (std::is_void_v<T>)
            return {};
        else
            return std::move(*result);
    }

    /// What the page's own console entries take up.
    js::MemoryCharge console_memory;
    /// What the entries since the console was last emptied took, those handed over included, and whether later ones
    /// were left out for the cap.
    size_t console_recorded = 0;
    bool console_cut = false;
    std::vector<ScriptFailure> script_failures;
    /// What they hold: a page chooses how long each message is, and how many scripts fail.
    js::MemoryCharge failures_memory;
    TimerScheduler timers;
    SeededRandom random;

    /// It stays in force until a document brings another that is valid.
    ImportMap import_map;
    /// By URL. Nothing is ever evicted, so a module is fetched once in the life of an engine.
    std::unordered_map<std::string, std::string> module_sources;

    /// The functions that the session's scripts give, made when the engine starts and before any page runs, so that
    /// the built-ins they took are those of that moment whatever a page does to the globals later.
    struct SessionScripts {
        js::Value click, type, fill_form, submit_form;
    };
    std::optional<SessionScripts> session_scripts;
    /// What settles a result's promises, taken at the same moment.
    std::optional<js::Value> deep_resolver;
};

} // namespace mavo::engine
