#pragma once

#include "engine/engine_state.h"
#include "engine/engine_thread.h"
#include "engine/js_engine.h"

#include <cassert>
#include <thread>

namespace mavo::engine {

struct JsEngine::Impl {
    Impl(std::unique_ptr<js::Runtime> created, EngineOptions options)
        : runtime(std::move(created)), state(*runtime, std::move(options)) {}

    /// Runs page code. Once the interrupt has been raised, nothing that follows counts as a result: some built-in or
    /// promise may have swallowed it, and left the page half run.
    template <class Work>
    std::invoke_result_t<const Work&> run(const Work& work) {
        const PageCodeScope page_code(*runtime);
        const js::Runtime::PageCode due_comes(*runtime);
        if (!runtime->interrupted()) {
            auto result = work();
            if (!runtime->interrupted())
                return result;
        }
        return std::unexpected(JsEvalError::interrupted());
    }

    EvalResult<ScriptRunReport> load(std::string_view html, const Url& page_url, FetchPolicy policy,
                                     std::span<const std::string> inject_scripts, html::Keeper* keeper);

    // The runtime comes first, so that it outlives every value that the state holds.
    std::unique_ptr<js::Runtime> runtime;
    EngineState state;

    /// The last page that loaded. After a failed navigation, the realm's is another.
    std::shared_ptr<html::Document> document;
    std::optional<Url> url;
    ScriptRunReport script_report;

    /// The runtime's stack limit, its values and the page code's deadline are that thread's: run anywhere else, its
    /// scripts overflow a stack that is not theirs, and freed anywhere else, the thread may still be in them.
    const std::thread::id thread = std::this_thread::get_id();
};

inline JsEngine::Impl& JsEngine::own() const {
    assert(impl_->thread == std::this_thread::get_id() && "an engine is used only on the thread that created it");
    return *impl_;
}

} // namespace mavo::engine
