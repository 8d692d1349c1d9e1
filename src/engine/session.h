#pragma once

#include "base/percent_encoding.h"
#include "engine/js_engine.h"

// What a user does to a loaded page. Each action goes through the page's own listeners and is one or two calls of
// `JsEngine::eval`: the console is emptied first, requests are answered before it returns, and page time stands still.
namespace mavo::engine {

/// One element of the live document.
struct ActionTarget {
    /// A script expression for the element, which is null when there are too few matches.
    std::string to_script() const;

    std::string selector;
    /// Which of the selector's matches it is, from 0 in document order.
    size_t rank = 0;
};

/// Sends mousedown, mouseup and click, and follows no link. The value is `{"matched", "defaultPrevented"}`.
EvalResult<EvalOutcome> session_click(JsEngine& engine, const ActionTarget& target);

/// Focuses the element and types `text` key by key in place of its value. The value is as for a click.
EvalResult<EvalOutcome> session_type(JsEngine& engine, const ActionTarget& target, std::string_view text);

/// Fills in `overrides` by field name, presses the submit button of the form that the target is or lies in, sends
/// the request and navigates to the response. A target that is a submit button is the one pressed.
///
/// The value has "matched", "defaultPrevented" and "submitted", and then either the "response..." keys or a "reason":
/// "no_form", "default_prevented", "no_fetch_client", "http_error" or "snapshot_decode_error". The console is what
/// the old page wrote; what the new one wrote stays in the engine.
EvalResult<EvalOutcome> session_submit_form(JsEngine& engine, const ActionTarget& target,
                                            const FormPairs& overrides = {});

} // namespace mavo::engine
