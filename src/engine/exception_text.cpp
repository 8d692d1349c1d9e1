#include "engine/exception_text.h"

#include "base/json.h"
#include "base/text.h"
#include "js/memory_charge.h"
#include "js/runtime.h"

#include <array>
#include <charconv>
#include <cmath>

namespace mavo::engine {

namespace {

constexpr size_t MAX_STRING_LENGTH = 200;
constexpr size_t MAX_OBJECT_LENGTH = 300;

js::Result<std::optional<std::string>> text_if_string(js::Runtime& runtime, js::Result<js::Value> result) {
    const auto value = TRY(runtime.attempt(std::move(result)));
    if (!value || !value->is_string())
        return std::nullopt;
    return runtime.attempt(value->to_string_lossy());
}

std::string shorten(std::string_view text, size_t length) {
    const std::string_view kept = first_code_points(text, length);
    if (kept.size() == text.size())
        return std::string(text);
    return fmt::format("{}… (truncated, {} more chars)", kept, count_code_points(text.substr(kept.size())));
}

/// The shortest digits that read back as `number`, without an exponent.
std::string format_number(double number) {
    if (std::isnan(number))
        return "NaN";
    char buffer[400];
    if (std::isinf(number) || std::abs(number) < 1e15)
        return {buffer, std::to_chars(buffer, std::end(buffer), number, std::chars_format::fixed).ptr};

    // The fixed format would spell out the exact value of a large number where zeros are wanted.
    const std::string_view scientific(
        buffer, std::to_chars(buffer, std::end(buffer), number, std::chars_format::scientific).ptr);
    const auto [mantissa, exponent] = *split_once(scientific, 'e');
    const size_t whole_size = std::stoul(std::string(exponent)) + (number < 0 ? 2 : 1);
    std::string digits = replace_all(mantissa, ".", "");
    return digits.size() > whole_size ? digits.insert(whole_size, ".") : digits.append(whole_size - digits.size(), '0');
}

js::Result<js::Value> call_page_stringify(const js::Value& value) {
    return TRY(value.runtime().global().get("JSON")).invoke("stringify", value);
}

js::Result<js::Value> call_page_object_to_string(const js::Value& value) {
    const js::Value object = TRY(value.runtime().global().get("Object"));
    const js::Value prototype = TRY(object.get("prototype"));
    return TRY(prototype.get("toString")).call_on(value);
}

js::Result<std::string> describe_thrown_object(const js::Value& value) {
    js::Runtime& runtime = value.runtime();
    if (value.is_promise())
        return "Promise (React Suspense bailout?)";
    if (value.is_function()) {
        const std::string name = TRY(read_text(value, "name")).value_or("");
        return fmt::format("[Function: {}]", name.empty() ? "anonymous" : name);
    }
    if (const auto json = TRY(text_if_string(runtime, call_page_stringify(value))))
        return shorten(*json, MAX_OBJECT_LENGTH);
    return TRY(text_if_string(runtime, call_page_object_to_string(value))).value_or("[object ?]");
}

js::Result<std::string> describe_thrown_value(const js::Value& value) {
    js::Runtime& runtime = value.runtime();
    if (value.is_object())
        return describe_thrown_object(value);
    if (value.is_nullish())
        return value.is_null() ? "null" : "undefined";
    if (value.is_bool())
        return value.to_boolean() ? "true" : "false";
    if (value.is_number())
        return format_number(TRY(value.to_number()));
    if (value.is_string())
        return to_compact_json(Json(shorten(TRY(text_if_string(runtime, value)).value_or(""), MAX_STRING_LENGTH)));

    const auto text = TRY(text_if_string(runtime, runtime.global().invoke("String", value)));
    return value.is_symbol() ? text.value_or("Symbol(?)") : text.value_or("<bigint>") + 'n';
}

} // namespace

js::Result<std::optional<std::string>> read_text(const js::Value& object, js::Key name) {
    if (!object.is_object())
        return std::nullopt;
    return text_if_string(object.runtime(), object.get(name));
}

js::Result<std::string> format_js_exception(const js::Value& thrown, std::string_view word) {
    if (!thrown.is_error()) {
        const std::string description = TRY(describe_thrown_value(thrown));
        return fmt::format("<{} threw non-Error value: {}>", word, description);
    }
    std::string message = TRY(read_text(thrown, "message")).value_or("");
    if (message.empty())
        message = fmt::format("<unknown {} exception>", word);
    const std::string stack = TRY(read_text(thrown, "stack")).value_or("");
    if (trim(stack).empty())
        return message;
    const js::MemoryCharge joining = TRY(js::MemoryCharge::for_copy(thrown.runtime(), message.size() + stack.size()));
    return join(std::array<std::string_view, 2>{message, stack}, "\n");
}

std::optional<uint32_t> extract_script_line(std::string_view text) {
    constexpr std::string_view MARKER = "eval_script.js:";
    const size_t at = text.find(MARKER);
    if (at == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(at + MARKER.size());
    uint32_t line = 0;
    if (std::from_chars(text.begin(), text.end(), line).ec != std::errc())
        return std::nullopt;
    return line;
}

} // namespace mavo::engine
