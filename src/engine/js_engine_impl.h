#pragma once

#include "engine/engine_state.h"
#include "engine/engine_thread.h"
#include "engine/js_engine.h"

namespace mavo::engine {

struct JsEngine::Impl {
    Impl(std::unique_ptr<js::Runtime> created, EngineOptions options)
        : runtime(std::move(created)), state(*runtime, std::move(options)) {}

    /// Runs page code. Once the interrupt has been raised, nothing that follows counts as a result: some built-in or
    /// promise may have swallowed it, and left the page half run.
    template <class Work>
    std::invoke_result_t<const Work&> run(const Work& work) {
        const PageCodeScope page_code(*runtime);
        if (!runtime->interrupted()) {
            auto result = work();
            if (!runtime->interrupted())
                return result;
        }
        return std::unexpected(JsEvalError::interrupted());
    }

    EvalResult<ScriptRunReport> load(std::string_view html, const Url& page_url, FetchPolicy policy,
                                     std::span<const std::string> inject_scripts);

    // The runtime comes first, so that it outlives every value that the state holds.
    std::unique_ptr<js::Runtime> runtime;
    EngineState state;

    /// The last page that loaded. After a failed navigation, the realm's is another.
    std::shared_ptr<html::Document> document;
    std::optional<Url> url;
    ScriptRunReport script_report;
};

} // namespace mavo::engine
