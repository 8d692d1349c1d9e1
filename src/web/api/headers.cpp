#include "web/api/headers.h"

#include "base/ascii.h"
#include "base/text.h"
#include "web/api/init_pairs.h"

#include <algorithm>

namespace mavo::web {

namespace {

using Text = js::Coerced<std::string>;

js::Result<std::string> validate_header_name(js::Runtime& runtime, std::string_view name) {
    const std::string_view trimmed = trim(name);
    if (trimmed.empty())
        return runtime.throw_type_error("Headers: name must not be empty");
    return ascii_lowercase(trimmed);
}

std::string normalize_header_value(std::string_view value) {
    constexpr std::string_view STRIPPED = "\t\n\r ";
    const size_t first = value.find_first_not_of(STRIPPED);
    if (first == std::string_view::npos)
        return {};
    return std::string(value.substr(first, value.find_last_not_of(STRIPPED) - first + 1));
}

js::Result<> append_header(js::Runtime& runtime, Headers& headers, std::string_view name, std::string_view value) {
    std::string valid = TRY(validate_header_name(runtime, name));
    headers.entries.emplace_back(std::move(valid), normalize_header_value(value));
    return {};
}

/// The combined pairs, sorted by name as bytes.
net::HeaderPairs iteration_snapshot(const Headers& headers) {
    net::HeaderPairs pairs = collect_header_pairs(headers.entries);
    std::ranges::stable_sort(
        pairs, [](const auto& a, const auto& b) { return std::string_view(a.first) < std::string_view(b.first); });
    return pairs;
}

js::Result<Headers> construct(js::Runtime& runtime, const std::optional<js::Value>& init) {
    Headers headers;
    if (!init)
        return headers;
    if (const Headers* other = init->native<Headers>()) {
        const net::HeaderPairs copy = other->entries;
        for (const auto& [name, value] : copy)
            TRY(append_header(runtime, headers, name, value));
        return headers;
    }
    TRY(for_each_init_pair(runtime, "Headers", "__mavoNormalizeHeadersInit", *init,
                           [&](const js::Value& pair) -> js::Result<> {
                               const std::string name = TRY(pair.get<std::string>(0));
                               const std::string value = TRY(pair.get<std::string>(1));
                               return append_header(runtime, headers, name, value);
                           }));
    return headers;
}

std::optional<std::string> get(const Headers& headers, std::string_view name) {
    std::optional<std::string> joined;
    for (const auto& [entry_name, value] : headers.entries) {
        if (entry_name != name)
            continue;
        joined = joined ? *joined + ", " + value : value;
    }
    return joined;
}

void remove(Headers& headers, std::string_view name) {
    std::erase_if(headers.entries, [&](const auto& entry) { return entry.first == name; });
}

js::Result<> set(js::Runtime& runtime, Headers& headers, std::string_view name, std::string_view value) {
    const std::string valid = TRY(validate_header_name(runtime, name));
    std::string normalized = normalize_header_value(value);
    auto first = std::ranges::find_if(headers.entries, [&](const auto& entry) { return entry.first == valid; });
    if (first == headers.entries.end()) {
        headers.entries.emplace_back(valid, std::move(normalized));
        return {};
    }
    first->second = std::move(normalized);
    const size_t kept = first - headers.entries.begin();
    std::erase_if(headers.entries,
                  [&, index = size_t{0}](const auto& entry) mutable { return index++ > kept && entry.first == valid; });
    return {};
}

js::Result<> for_each(const Headers& headers, const js::This& self, const js::Function& callback,
                      const js::IfPassed<js::Value>& /*this_argument*/) {
    for (const auto& [name, value] : iteration_snapshot(headers))
        TRY(invoke_pair_callback(callback, value, name, self));
    return {};
}

} // namespace

net::HeaderPairs collect_header_pairs(const net::HeaderPairs& entries) {
    net::HeaderPairs pairs;
    for (const auto& [name, value] : entries) {
        auto found = std::ranges::find_if(pairs, [&](const auto& pair) { return pair.first == name; });
        if (found == pairs.end())
            pairs.emplace_back(name, value);
        else
            found->second.append(", ").append(value);
    }
    return pairs;
}

js::Result<> invoke_pair_callback(const js::Value& callback, std::string_view first, std::string_view second,
                                  const js::Value& object) {
    TRY(callback.call(first, second, object));
    return {};
}

void Headers::describe(js::Class<Headers>& c) {
    c.constructor(construct);
    c.method("append", [](Headers& self, js::Runtime& runtime, const Text& name, const Text& value) {
        return append_header(runtime, self, name.value, value.value);
    });
    c.method("delete", [](Headers& self, js::Runtime& runtime, const Text& name) -> js::Result<> {
        remove(self, TRY(validate_header_name(runtime, name.value)));
        return {};
    });
    // A missing name gives undefined, where browsers give null.
    c.method("get",
             [](const Headers& self, js::Runtime& runtime, const Text& name) -> js::Result<std::optional<std::string>> {
                 return get(self, TRY(validate_header_name(runtime, name.value)));
             });
    c.method("has", [](const Headers& self, js::Runtime& runtime, const Text& name) -> js::Result<bool> {
        const std::string valid = TRY(validate_header_name(runtime, name.value));
        return std::ranges::any_of(self.entries, [&](const auto& entry) { return entry.first == valid; });
    });
    c.method("set", [](Headers& self, js::Runtime& runtime, const Text& name, const Text& value) {
        return set(runtime, self, name.value, value.value);
    });
    c.method("entries", [](const Headers& self) { return pair_entries(iteration_snapshot(self)); });
    c.method("keys", [](const Headers& self) { return pair_names(iteration_snapshot(self)); });
    c.method("values", [](const Headers& self) { return pair_values(iteration_snapshot(self)); });
    c.method("forEach", for_each);
}

} // namespace mavo::web
