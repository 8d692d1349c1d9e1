#include "net/set_cookie.h"

#include "base/ascii.h"
#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <span>

namespace mavo::net {

namespace {

bool is_control(char c) {
    return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
}

bool is_date_delimiter(char c) {
    return c == '\t' || (c >= ' ' && c <= '~' && c != ':' && !is_ascii_alnum(c));
}

/// Removes the digits that `token` starts with and gives their value, if there are `fewest` to `most` of them.
std::optional<int> take_number(std::string_view& token, size_t fewest, size_t most) {
    const auto digits = static_cast<size_t>(std::ranges::find_if_not(token, is_ascii_digit) - token.begin());
    if (digits < fewest || digits > most)
        return std::nullopt;
    const std::string_view written = token.substr(0, digits);
    int number = 0;
    std::from_chars(written.data(), written.data() + written.size(), number);
    token.remove_prefix(digits);
    return number;
}

struct TimeOfDay {
    int hour, minute, second;
};

std::optional<TimeOfDay> read_time(std::string_view token) {
    TimeOfDay time{};
    for (int* field : {&time.hour, &time.minute, &time.second}) {
        const auto number = take_number(token, 1, 2);
        if (!number || (field != &time.second && !token.starts_with(':')))
            return std::nullopt;
        *field = *number;
        token.remove_prefix(std::min<size_t>(1, token.size()));
    }
    return time;
}

std::optional<int> read_day(std::string_view token) {
    return take_number(token, 1, 2);
}

std::optional<int> read_month(std::string_view token) {
    int number = 1;
    for (auto name : {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"}) {
        if (starts_with_ignoring_ascii_case(token, name))
            return number;
        ++number;
    }
    return std::nullopt;
}

std::optional<int> read_year(std::string_view token) {
    const auto year = take_number(token, 2, 4);
    if (year && *year < 100)
        return *year + (*year < 70 ? 2000 : 1900);
    return year;
}

/// Fills an empty field with what a token holds, and says whether it did.
template <class T>
bool fill(std::optional<T>& field, std::optional<T> value) {
    if (field || !value)
        return false;
    field = value;
    return true;
}

std::optional<int64_t> read_max_age(std::string_view text) {
    int64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error == std::errc::invalid_argument || end != text.data() + text.size())
        return std::nullopt;
    if (error == std::errc::result_out_of_range)
        return text.starts_with('-') ? 0 : std::numeric_limits<int64_t>::max();
    return seconds;
}

void apply_attribute(SetCookie& parsed, std::string_view name, std::string_view value) {
    ResponseCookie& cookie = parsed.cookie;
    if (name == "domain") {
        if (value.starts_with('.'))
            value.remove_prefix(1);
        if (!value.empty()) {
            cookie.domain = value;
            cookie.host_only = false;
        }
    } else if (name == "path") {
        cookie.path = value;
    } else if (name == "secure") {
        cookie.secure = true;
    } else if (name == "httponly") {
        cookie.http_only = true;
    } else if (name == "expires") {
        if (const auto date = parse_http_date(value))
            parsed.expires = date;
    } else if (name == "max-age") {
        if (const auto seconds = read_max_age(value))
            parsed.max_age = seconds;
    }
}

} // namespace

std::optional<SetCookie> parse_set_cookie(std::string_view text) {
    if (!is_valid_utf8(text) || std::ranges::any_of(text, is_control))
        return std::nullopt;
    const auto pieces = split(text, ';');
    const auto pair = split_once(pieces.front(), '=');
    if (!pair || trim_ascii_whitespace(pair->first).empty())
        return std::nullopt;

    SetCookie parsed;
    parsed.cookie.name = trim_ascii_whitespace(pair->first);
    parsed.cookie.value = trim_ascii_whitespace(pair->second);
    for (const std::string_view attribute : std::span(pieces).subspan(1)) {
        const auto [name, value] = split_once(attribute, '=').value_or(std::pair(attribute, std::string_view()));
        apply_attribute(parsed, ascii_lowercase(trim_ascii_whitespace(name)), trim_ascii_whitespace(value));
    }
    return parsed;
}

std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text) {
    std::optional<TimeOfDay> time;
    std::optional<int> day;
    std::optional<int> month;
    std::optional<int> year;
    while (!text.empty()) {
        const std::string_view token(text.begin(), std::ranges::find_if(text, is_date_delimiter));
        text.remove_prefix(std::min(token.size() + 1, text.size()));
        if (!fill(time, read_time(token)) && !fill(day, read_day(token)) && !fill(month, read_month(token)))
            fill(year, read_year(token));
    }
    if (!time || !day || !month || !year || *year < 1601 || time->hour > 23 || time->minute > 59 || time->second > 59)
        return std::nullopt;

    const auto date = std::chrono::year(*year) / *month / *day;
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::seconds((time->hour * 60 + time->minute) * 60 + time->second);
}

} // namespace mavo::net
