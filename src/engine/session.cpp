#include "engine/session.h"

#include "base/ascii.h"
#include "base/json.h"
#include "base/text.h"
#include "web/api/form_submission.h"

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

namespace {

// Both scripts start here: the form is the target, or the form that the target lies in.
constexpr std::string_view FIND_FORM = R"(
  const target = {};
  const form = !target ? null : target.localName === 'form' ? target : target.closest('form');
  const checkValue = (el) => el.hasAttribute('value') ? String(el.value ?? el.getAttribute('value')) : el.value || 'on';)";

// `value` and `checked` go through the prototype's setters, so that a page's own accessor on the element, which a
// framework puts there to watch its fields, cannot keep the value from the element.
constexpr std::string_view SET_NATIVE = R"(
  const setNative = (el, name, value) => {
    for (let proto = Object.getPrototypeOf(el); proto; proto = Object.getPrototypeOf(proto)) {
      const slot = Object.getOwnPropertyDescriptor(proto, name);
      if (slot && slot.set) return slot.set.call(el, value);
    }
    el[name] = value;
  };)";

constexpr std::string_view APPLY_OVERRIDES = R"(
  if (!form) return {{matched: false, applied: [], skipped: []}};
  const applied = [], skipped = [];
  const fire = (el, type) => el.dispatchEvent(new Event(type, {{bubbles: true, cancelable: true}}));
  for (const [name, value] of {}) {{
    const quoted = '"' + name.replace(/["\\]/g, (c) => '\\' + c) + '"';
    const matches = form.querySelectorAll('[name=' + quoted + ']');
    // A value that no checkbox or radio of the name has, and one that no option of a select has, changes nothing.
    const picks = (el) => value === checkValue(el) || (value === 'on' && !el.hasAttribute('value'));
    const boxes = [...matches].filter((el) => el.localName === 'input'
      && ['checkbox', 'radio'].includes((el.getAttribute('type') || '').toLowerCase()));
    let touched = false, file = false;
    for (const el of matches) {{
      const tag = el.localName;
      if (tag === 'input') {{
        const type = (el.getAttribute('type') || 'text').toLowerCase();
        if (type === 'file') {{
          file = true;
        }} else if (type === 'checkbox' || type === 'radio') {{
          if (value !== '' && !boxes.some(picks)) continue;
          if (value === '') setNative(el, 'checked', false);
          else if (picks(el)) setNative(el, 'checked', true);
          else if (type === 'radio') setNative(el, 'checked', false);
          touched = true;
        }} else {{
          setNative(el, 'value', value);
          fire(el, 'input');
          fire(el, 'change');
          touched = true;
        }}
      }} else if (tag === 'textarea') {{
        setNative(el, 'value', value);
        fire(el, 'input');
        fire(el, 'change');
        touched = true;
      }} else if (tag === 'select') {{
        const options = [...el.querySelectorAll('option')];
        const own = (option) => option.hasAttribute('value') ? option.getAttribute('value') : option.textContent;
        if (!options.some((option) => own(option) === value)) continue;
        setNative(el, 'value', value);
        for (const option of options) {{
          if (own(option) === value) option.setAttribute('selected', '');
          else option.removeAttribute('selected');
        }}
        fire(el, 'change');
        touched = true;
      }}
    }}
    if (file && !touched) skipped.push({{name, reason: 'file_input'}});
    else if (touched) applied.push(name);
    else skipped.push({{name, reason: 'no_match'}});
  }}
  return {{matched: true, applied, skipped}};)";

// The value that a script or an override set on a control, which wins over the markup even when empty; undefined when
// none was set. The DOM keeps it in `document.__nodeIdlState`, under a key that only the getter knows, so the getter is
// asked once through a view of the table that notes the key.
constexpr std::string_view SET_VALUE_OF = R"(
  const setValueOf = (el) => {
    const table = document.__nodeIdlState;
    if (table === null || typeof table !== 'object') return undefined;
    let key;
    document.__nodeIdlState = new Proxy(table, {get: (target, name) => {
      key ??= name;
      return target[name];
    }});
    try {
      el.value;
    } finally {
      document.__nodeIdlState = table;
    }
    const entry = key === undefined ? undefined : table[key];
    return entry !== null && typeof entry === 'object' && entry.valueDirty === true ? String(entry.value ?? '')
      : undefined;
  };)";

// A target that is itself a submit button of the form is the one pressed; else the form's first.
constexpr std::string_view ACTIVATED_SNAPSHOT = R"(
  if (!form) return {matched: false};
  const MARK = 'data-mavo-activator';
  const typeOf = (el) => (el.getAttribute('type') || '').toLowerCase();
  const submits = (el) => el.localName === 'button' ? ['', 'submit'].includes(typeOf(el))
    : el.localName === 'input' && ['submit', 'image'].includes(typeOf(el));
  const activator = target !== form && submits(target) && target.closest('form') === form ? target
    : form.querySelector('button[type="submit"]') || form.querySelector('input[type="submit"]')
      || form.querySelector('button:not([type])');
  if (activator) activator.setAttribute(MARK, '1');
  try {
    const event = (type) => new Event(type, {bubbles: true, cancelable: true});
    const clicked = !activator || activator.dispatchEvent(event('click'));
    if (!clicked || !form.dispatchEvent(event('submit'))) return {matched: true, default_prevented: true};

    const attr = (name) => form.getAttribute(name);
    const method = (attr('method') || 'GET').toUpperCase() === 'POST' ? 'POST' : 'GET';
    const declared = (attr('enctype') || '').toLowerCase();
    const enctype = ['multipart/form-data', 'text/plain'].includes(declared) ? declared
      : 'application/x-www-form-urlencoded';
    const entries = [];
    const text = (name, value) => entries.push({name, value: value == null ? '' : String(value), kind: 'text'});
    const valueOf = (el) => el.value !== undefined && el.value !== null ? el.value : el.getAttribute('value');
    for (const el of form.querySelectorAll('input, select, textarea, button')) {
      const name = el.getAttribute('name');
      if (!name || el.hasAttribute('disabled')) continue;
      const tag = el.localName;
      const pressed = el.getAttribute(MARK) === '1';
      if (tag === 'textarea') {
        const set = setValueOf(el);
        text(name, set !== undefined ? set : el.value || el.textContent || '');
      } else if (tag === 'select') {
        const options = [...el.querySelectorAll('option')];
        const own = (o) => o.hasAttribute('value') ? o.getAttribute('value') : (o.textContent || '');
        const set = setValueOf(el);
        const picked = set === undefined ? undefined : options.find((o) => own(o) === set);
        const chosen = picked ? [picked] : options.filter((o) => o.hasAttribute('selected') || o.selected === true);
        if (el.hasAttribute('multiple')) chosen.forEach((o) => text(name, own(o)));
        else if (chosen.length || options.length) text(name, own(chosen[0] || options[0]));
      } else if (tag === 'button') {
        if (['', 'submit'].includes(typeOf(el)) && pressed) text(name, el.getAttribute('value'));
      } else {
        const type = typeOf(el) || 'text';
        if (type === 'checkbox' || type === 'radio') {
          if (el.checked === true) text(name, checkValue(el));
        } else if (type === 'file') {
          const file = el.files && el.files.length ? el.files[0] : null;
          const fileName = file && file.name ? String(file.name) : '';
          entries.push({name, value: fileName, kind: 'file', filename: fileName,
                        content_type: 'application/octet-stream'});
        } else if (type === 'submit') {
          if (pressed) text(name, valueOf(el));
        } else if (type === 'image') {
          if (pressed) {
            text(name + '.x', '0');
            text(name + '.y', '0');
          }
        } else if (type !== 'reset' && type !== 'button') {
          text(name, valueOf(el));
        }
      }
    }
    return {matched: true, default_prevented: false, method, action: attr('action') || '', enctype, entries,
            accept_charset: attr('accept-charset')};
  } finally {
    if (activator) activator.removeAttribute(MARK);
  }
)";

constexpr size_t RESPONSE_BODY_CAP = 0x10000;

bool is_json_type(std::string_view content_type) {
    const std::string essence = ascii_lowercase(trim(content_type.substr(0, content_type.find(';'))));
    return essence == "application/json" || essence == "text/json" || essence.ends_with("+json");
}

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
        return form_attributes(std::move(outcome), {});
    }
    const auto& mode = engine.fetch_mode();
    if (!mode || mode->kind == FetchMode::Kind::DeterministicNoCassette) {
        Json outcome = submission_outcome(true, false, false);
        outcome["reason"] = "no_fetch_client";
        return form_attributes(std::move(outcome), snapshot);
    }
    auto response = web::submit_form(snapshot, engine.url(), *mode);
    if (!response) {
        Json outcome = submission_outcome(true, false, false);
        outcome["reason"] = "http_error";
        outcome["error"] = JsEvalError::engine(response.error().message).message;
        return form_attributes(std::move(outcome), snapshot);
    }

    const std::string_view body = truncate_utf8(response->body, RESPONSE_BODY_CAP);
    TRY(engine.navigate(body, response->final_url));
    Json outcome = form_attributes(submission_outcome(true, false, true), snapshot);
    outcome["responseStatus"] = response->status;
    outcome["responseUrl"] = response->final_url.href();
    outcome["responseBody"] = body;
    outcome["responseBodyTruncated"] = body.size() < response->body.size();
    if (const auto& type = response->content_type) {
        outcome["responseContentType"] = *type;
        if (body.size() == response->body.size() && is_json_type(*type)) {
            if (auto parsed = parse_json(body))
                outcome["responseJson"] = std::move(*parsed);
        }
    }
    return outcome;
}

} // namespace

EvalResult<EvalOutcome> session_submit_form(JsEngine& engine, const ActionTarget& target, const FormPairs& overrides) {
    const std::string find_form = fmt::format(FIND_FORM, target.to_script());
    std::optional<Json> fields;
    if (!overrides.empty()) {
        const EvalOutcome applied =
            TRY(engine.eval(fmt::format("(() => {{{}{}{}\n}})()", find_form, SET_NATIVE,
                                        fmt::format(APPLY_OVERRIDES, to_compact_json(overrides_json(overrides))))));
        fields = applied.value;
    }
    const std::string snapshot_script =
        fmt::format("(() => {{{}{}{}}})()", find_form, SET_VALUE_OF, ACTIVATED_SNAPSHOT);
    const Json snapshot =
        fields ? TRY(engine.eval_keeping_console(snapshot_script)) : TRY(engine.eval(snapshot_script)).value;
    // What the old page wrote; the new one's messages stay in the engine.
    EvalOutcome outcome{.console = engine.console_messages()};
    outcome.value = TRY(submit_snapshot(engine, snapshot));
    if (fields) {
        const auto member = [&](const char* name) {
            return fields->is_object() && fields->contains(name) ? fields->at(name) : Json::array();
        };
        outcome.value["fieldsApplied"] = member("applied");
        outcome.value["fieldsSkipped"] = member("skipped");
    }
    return outcome;
}

} // namespace mavo::engine
