/*
 * Turns a script value into JSON, trying the cheapest reading first. Primitives are converted
 * directly, then the value is probed for the properties of an error and of an element, and what is
 * left goes through JSON.stringify and back through the parser. The probes read properties and may
 * run page code, which is why their results pass through state.check. Values without a JSON form
 * become null.
 */
#include "engine/describe_value.h"

#include "base/ascii.h"
#include "engine/exception_text.h"

#include <cmath>

namespace mavo::engine {

namespace {

// This is 10,485,760 bytes, and a text of exactly that size still passes.
constexpr size_t MAX_RESULT_BYTES = 10 << 20;
constexpr uint32_t MAX_ATTRIBUTES = 4096;

// Goes by shape, not by class: a value whose `message` and `stack` both read as text counts as an
// error, even a plain object. An empty optional means "not an error", so the caller tries the next
// form.
js::Result<std::optional<Json>> describe_error(const js::Value& value) {
    auto message = TRY(read_text(value, "message"));
    auto stack = TRY(read_text(value, "stack"));
    if (!message || !stack)
        return std::optional<Json>();
    std::string name = TRY(read_text(value, "name")).value_or("Error");
    Json error = {{"message", std::move(*message)}, {"name", std::move(name)}, {"stack", std::move(*stack)}};
    return std::optional<Json>(std::move(error));
}

// Attributes that cannot be read leave an empty object, so the element itself is still described.
js::Result<Json> element_attributes_to_json(const js::Value& element) {
    js::Runtime& runtime = element.runtime();
    Json result = Json::object();
    const auto attributes = TRY(runtime.attempt(element.get<js::Object>("attributes")));
    if (!attributes)
        return result;
    const uint32_t count = TRY(runtime.attempt(attributes->get<uint32_t>("length"))).value_or(0);
    // `length` comes from the page and may be any number, so the loop is bounded; attributes past
    // the first 4096 are left out.
    for (uint32_t index = 0; index < std::min(count, MAX_ATTRIBUTES); ++index) {
        const js::Value entry = TRY(runtime.attempt(attributes->get(index))).value_or(runtime.undefined());
        // An entry without a readable name is skipped, one without a value gets "", and a repeated
        // name keeps its last value.
        if (const auto name = TRY(read_text(entry, "name")))
            result[*name] = TRY(read_text(entry, "value")).value_or("");
    }
    return result;
}

// A readable `outerHTML` is what marks an element. The tag is lowercased, so "DIV" comes out as
// "div", and a missing one as "unknown".
js::Result<std::optional<Json>> describe_element(const js::Value& value) {
    auto markup = TRY(read_text(value, "outerHTML"));
    if (!markup)
        return std::optional<Json>();
    std::string tag = ascii_lowercase(TRY(read_text(value, "tagName")).value_or("unknown"));
    Json attributes = TRY(element_attributes_to_json(value));
    Json element = {{"attrs", std::move(attributes)}, {"outerHTML", std::move(*markup)}, {"tag", std::move(tag)}};
    return std::optional<Json>(std::move(element));
}

EvalResult<Json> stringify_and_parse(EngineState& state, const js::Value& value) {
    const auto json = TRY(state.check(state.runtime.global().get<js::Object>("JSON"), "get JSON global: "));
    const auto stringify = TRY(state.check(json.get<js::Function>("stringify"), "get JSON.stringify: "));
    const js::Value result = TRY(state.check(stringify.call(value), "call JSON.stringify: "));
    // What JSON.stringify returns for a value with no JSON form, such as an object whose toJSON
    // returns undefined.
    if (result.is_undefined())
        return Json();
    // The page can replace JSON.stringify, so its result need not be a string.
    if (!result.is_string())
        return fail_engine("JSON.stringify did not return a string");

    const std::string text = TRY(state.check(result.to_string(), "decode stringified JSON: "));
    // Tested before parsing, because the parsed tree would take further memory on top of the text.
    if (text.size() > MAX_RESULT_BYTES)
        return fail_engine("result too large to serialize ({} bytes; cap is {} bytes)", text.size(), MAX_RESULT_BYTES);
    auto parsed = parse_json(text);
    if (!parsed)
        return fail_engine("parse stringified JSON: {}", parsed.error().message);
    return std::move(*parsed);
}

} // namespace

EvalResult<Json> describe_js_value(EngineState& state, const js::Value& value) {
    if (value.is_nullish() || value.is_symbol() || value.is_function())
        return Json();
    if (value.is_bool())
        return Json(value.to_boolean());
    if (value.is_number()) {
        const double number = TRY(state.check(value.to_number()));
        // Kept as an integer, so that 3 is not written as 3.0.
        if (value.is_int())
            return Json(static_cast<int32_t>(number));
        // NaN and the infinities have no JSON form and become null, as they do in JSON.stringify.
        return std::isfinite(number) ? Json(number) : Json();
    }
    if (value.is_string())
        return Json(TRY(state.check(value.to_string(), "read JS string: ")));

    // The error test comes first, so a value with the marks of both an error and an element is
    // described as an error.
    if (auto error = TRY(state.check(describe_error(value))))
        return std::move(*error);
    if (auto element = TRY(state.check(describe_element(value))))
        return std::move(*element);
    return stringify_and_parse(state, value);
}

} // namespace mavo::engine
