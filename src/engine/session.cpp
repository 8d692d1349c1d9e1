#include "engine/session.h"

#include "base/json.h"

namespace mavo::engine {

std::string ActionTarget::to_script() const {
    return fmt::format("(document.querySelectorAll({})[{}] || null)", to_compact_json(Json(selector)), rank);
}

EvalResult<EvalOutcome> session_click(JsEngine& engine, const ActionTarget& target) {
    return engine.eval(fmt::format(R"((() => {{
  const el = {};
  if (!el) return {{matched: false, defaultPrevented: false}};
  const init = (buttons) => ({{bubbles: true, cancelable: true, composed: true, button: 0, buttons, detail: 1}});
  el.dispatchEvent(new MouseEvent('mousedown', init(1)));
  el.dispatchEvent(new MouseEvent('mouseup', init(0)));
  const click = new MouseEvent('click', init(0));
  el.dispatchEvent(click);
  return {{matched: true, defaultPrevented: click.defaultPrevented}};
}})())",
                                   target.to_script()));
}

EvalResult<EvalOutcome> session_type(JsEngine& engine, const ActionTarget& target, std::string_view text) {
    return engine.eval(fmt::format(R"((() => {{
  const el = {};
  if (!el) return {{matched: false, defaultPrevented: false}};
  __mavoDispatchTyping(el, {});
  return {{matched: true, defaultPrevented: false}};
}})())",
                                   target.to_script(), to_compact_json(Json(std::string(text)))));
}

} // namespace mavo::engine
