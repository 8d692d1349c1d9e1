#include "cli/eval.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

ExitCode cmd_eval_js(Args args) {
    const EvalOptions options = TRY(parse_eval_options(EvalVerb::Js, args));
    TRY(require_positionals(EvalVerb::Js, options, 1));
    const std::string code = TRY(read_code(options.positionals[0]));

    return run_evaluation(EvalVerb::Js, options, [&](const std::optional<Deadline>& deadline) -> EvalOutcome {
        engine::JsEngine engine = TRY(engine::JsEngine::create({.seed = options.seed}));
        if (deadline)
            engine.set_deadline(deadline->at);
        EvalOutcome outcome = engine.eval(code);
        leave_to_exit(std::move(engine));
        return outcome;
    });
}

} // namespace mavo::cli
