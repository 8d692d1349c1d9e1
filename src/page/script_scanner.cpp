#include "page/script_scanner.h"

#include "base/ascii.h"
#include "base/text.h"

#include <vector>

namespace mavo::page {

namespace {

constexpr size_t NOT_FOUND = std::string_view::npos;

/// Consumes `tokens` in turn, with any white space before each.
bool take_tokens(std::string_view& code, std::initializer_list<std::string_view> tokens) {
    for (const std::string_view token : tokens) {
        code = trim_start(code);
        if (!code.starts_with(token))
            return false;
        code.remove_prefix(token.size());
    }
    return true;
}

bool take_digits(std::string_view& code) {
    code = trim_start(code);
    const size_t count = std::ranges::find_if_not(code, is_ascii_digit) - code.begin();
    code.remove_prefix(count);
    return count > 0;
}

/// Consumes a double-quoted string that has only the escapes of JSON.
std::optional<std::string> take_json_string(std::string_view& code) {
    code = trim_start(code);
    if (!code.starts_with('"'))
        return std::nullopt;
    JsonPrefix literal = parse_json_prefix(code);
    if (!literal.value)
        return std::nullopt;
    code.remove_prefix(literal.size);
    return std::move(literal.value->get_ref<std::string&>());
}

/// The position after the string whose opening quote is at `start`, or the size of `code` when it is never closed.
size_t end_of_string(std::string_view code, size_t start) {
    for (size_t i = start + 1; i < code.size(); ++i) {
        if (code[i] == code[start])
            return i + 1;
        if (code[i] == '\\')
            ++i;
    }
    return code.size();
}

/// The position after the comment that begins at `start`, or `start` when none does.
size_t end_of_comment(std::string_view code, size_t start) {
    const std::string_view opener = code.substr(start, 2);
    if (opener == "//")
        return std::min(code.find('\n', start), code.size());
    if (opener != "/*")
        return start;
    const size_t closer = code.find("*/", start + 2);
    return closer == NOT_FOUND ? code.size() : closer + 2;
}

/// Blanks comments. A regular expression is not recognised, so a quote or "//" in one misleads this.
std::string strip_js_comments(std::string_view script) {
    std::string code(script);
    for (size_t i = 0; i < script.size();) {
        if (const char c = script[i]; c == '"' || c == '\'' || c == '`') {
            i = end_of_string(script, i);
        } else if (const size_t end = c == '/' ? end_of_comment(script, i) : i; end > i) {
            for (; i < end; ++i)
                code[i] = script[i] == '\n' ? '\n' : ' ';
        } else {
            ++i;
        }
    }
    return code;
}

bool is_identifier_character(char c) {
    return is_ascii_alnum(c) || c == '_' || c == '$';
}

/// Removes `last`, and any white space after it, from the end of `code`.
bool take_last(std::string_view& code, char last) {
    code = trim_end(code);
    if (!code.ends_with(last))
        return false;
    code.remove_suffix(1);
    return true;
}

bool ends_with_escape(std::string_view code) {
    return (code.size() - (code.find_last_not_of('\\') + 1)) % 2 == 1;
}

/// Removes `"key"` and the bracket before it from the end of `code`.
bool take_last_subscript(std::string_view& code) {
    if (!take_last(code, '"') || ends_with_escape(code))
        return false;
    do {
        const size_t quote = code.rfind('"');
        if (quote == NOT_FOUND)
            return false;
        code = code.substr(0, quote);
    } while (ends_with_escape(code));
    return take_last(code, '[');
}

/// The longest path such as `a.b["c"]` that `code` ends with; empty when there is none.
std::string_view trailing_path(std::string_view code) {
    code = trim_end(code);
    size_t start = code.size();
    for (std::string_view rest = code;;) {
        if (take_last(rest, ']')) {
            if (!take_last_subscript(rest))
                break;
            continue;
        }
        const size_t word_end = rest.size();
        while (!rest.empty() && is_identifier_character(rest.back()))
            rest.remove_suffix(1);
        const size_t name_start = code.find_first_not_of("0123456789", rest.size());
        if (name_start >= word_end)
            break;
        start = name_start;
        if (name_start != rest.size() || !take_last(rest, '.'))
            break;
    }
    return code.substr(start);
}

/// `window.a["b"]` gives "a.b".
std::string normalize_assignment_path(std::string_view path) {
    std::string key;
    bool in_brackets = false;
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '[' || c == ']')
            in_brackets = c == '[';
        if (in_brackets && c == '\\')
            key += path.substr(++i, 1);
        else if (!std::string_view(in_brackets ? " \t\n\r\"" : " \t\n\r]").contains(c))
            key += c == '[' ? '.' : c;
    }
    constexpr std::string_view GLOBAL = "window.";
    return key.starts_with(GLOBAL) ? key.substr(GLOBAL.size()) : key;
}

/// The object literal that `code` starts with; empty when it is never closed or cannot be JSON. Giving up at "=" and
/// at a stray backslash keeps the scans of a script's many assignments from running over each other.
std::string_view leading_object_literal(std::string_view code) {
    size_t depth = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        switch (code[i]) {
        case '"': i = end_of_string(code, i) - 1; break;
        case '{': ++depth; break;
        case '}':
            if (--depth == 0)
                return code.substr(0, i + 1);
            break;
        case '=':
        case '\\':
        case '\'':
        case '`': return {};
        default: break;
        }
    }
    return {};
}

/// Turns the escapes that JavaScript has and JSON lacks into JSON's. Every backslash of `literal` is in a string.
std::string rewrite_js_string_escapes(std::string_view literal) {
    std::string json;
    json.reserve(literal.size());
    while (const auto pieces = split_once(literal, '\\')) {
        json += pieces->first;
        const std::string_view escape = pieces->second;
        const auto at = [&](size_t index) { return index < escape.size() ? escape[index] : '\0'; };
        if (at(0) == '\'')
            json += '\'';
        else if (at(0) == '0' && !is_ascii_digit(at(1)))
            json += "\\u0000";
        else if (at(0) == 'v')
            json += "\\u000b";
        else if (at(0) == 'x' && hex_digit_value(at(1)) >= 0 && hex_digit_value(at(2)) >= 0)
            json += "\\u00";
        else
            json += {'\\', at(0)};
        literal = escape.substr(escape.empty() ? 0 : 1);
    }
    return json += literal;
}

std::optional<Json> read_json_parse_call(std::string_view code, SourceBudget& budget) {
    if (!take_tokens(code, {"JSON", ".", "parse", "("}))
        return std::nullopt;
    const auto argument = take_json_string(code);
    if (!argument || !take_tokens(code, {")"}) || !budget.take(*argument))
        return std::nullopt;
    return try_parse_json(*argument);
}

std::optional<Json> read_object_literal(std::string_view code, SourceBudget& budget) {
    const std::string_view literal = leading_object_literal(code);
    if (!budget.take(literal))
        return std::nullopt;
    return try_parse_json(rewrite_js_string_escapes(literal));
}

/// Rules out most objects in code at a glance: the empty ones, and those with bare keys.
bool starts_with_quoted_key(std::string_view code) {
    return take_tokens(code, {"{", "\""});
}

struct Assignment {
    /// All the code before the "=".
    std::string_view before;
    /// All the code from the start of the value.
    std::string_view value;
};

void add_assignments(Json& data, const std::vector<Assignment>& assignments,
                     std::optional<Json> (*read_value)(std::string_view, SourceBudget&), SourceBudget& budget) {
    for (const Assignment& assignment : assignments) {
        std::string key = normalize_assignment_path(trailing_path(assignment.before));
        if (key.empty() || data.contains(key))
            continue;
        if (auto value = read_value(assignment.value, budget))
            data.emplace(std::move(key), std::move(*value));
    }
}

} // namespace

size_t SourceBudget::reckon(std::string_view text) {
    size_t values = 1;
    bool in_string = false;
    for (size_t at = 0; at < text.size(); ++at) {
        const char byte = text[at];
        if (in_string) {
            if (byte == '\\')
                ++at;
            else if (byte == '"')
                in_string = false;
        } else if (byte == '"') {
            in_string = true;
        } else if (byte == ',' || byte == '[' || byte == '{') {
            ++values;
        }
    }
    return text.size() + values * VALUE_BYTES;
}

void append_pushed_chunks(std::string& payload, std::string_view script) {
    constexpr std::string_view CALL = "self.__next_f.push(";
    for (size_t start = 0; (start = script.find(CALL)) != NOT_FOUND;) {
        script.remove_prefix(start + CALL.size());
        if (!take_tokens(script, {"["}) || !take_digits(script) || !take_tokens(script, {","}))
            continue;
        if (const auto chunk = take_json_string(script); chunk && take_tokens(script, {"]", ")"}))
            payload += *chunk;
    }
}

void add_assigned_data(Json& data, std::string_view script, SourceBudget& budget) {
    const std::string stripped = strip_js_comments(script);
    const std::string_view code = stripped;
    std::vector<Assignment> calls;
    std::vector<Assignment> literals;
    for (size_t sign = code.find('='); sign != NOT_FOUND; sign = code.find('=', sign + 1)) {
        const Assignment assignment{code.substr(0, sign), trim_start(code.substr(sign + 1))};
        if (assignment.value.starts_with("JSON"))
            calls.push_back(assignment);
        else if (starts_with_quoted_key(assignment.value))
            literals.push_back(assignment);
    }
    add_assignments(data, calls, read_json_parse_call, budget);
    add_assignments(data, literals, read_object_literal, budget);
}

} // namespace mavo::page
