/*
 * Backs the page's `Headers` class with a flat list of name and value pairs whose memory is
 * charged to the page. Additions go through `make_entry`, which puts both texts in their stored
 * form and grows `charge` before the list changes. Lookups and removals pass the name through the
 * same validation, so plain string equality finds the entries. Repeated names stay separate
 * entries until `get` or `collect_header_pairs` joins them. Iteration and `forEach` work on a
 * sorted, combined copy, counted while it lives, and not on the list itself.
 */
#include "web/api/headers.h"

#include "base/ascii.h"
#include "base/text.h"
#include "web/api/init_pairs.h"

#include <algorithm>
#include <unordered_map>

namespace mavo::web {

namespace {

using Text = js::Coerced<std::string>;

/// What one entry takes beside its text: its pair in the list.
constexpr size_t ENTRY_SIZE = sizeof(net::HeaderPairs::value_type);

size_t size_of(std::string_view name, std::string_view value) {
    return ENTRY_SIZE + name.size() + value.size();
}

// The result is the form in which names are stored and compared: `Accept` and `accept` both give
// `accept`. A name with nothing left after trimming throws a TypeError.
js::Result<std::string> validate_header_name(js::Runtime& runtime, std::string_view name) {
    const std::string_view trimmed = trim(name);
    if (trimmed.empty())
        return runtime.throw_type_error("Headers: name must not be empty");
    return ascii_lowercase(trimmed);
}

// Strips the ends only, so whitespace inside a value stays. A value of nothing but whitespace
// becomes the empty text, which is still a valid value.
std::string normalize_header_value(std::string_view value) {
    constexpr std::string_view STRIPPED = "\t\n\r ";
    const size_t first = value.find_first_not_of(STRIPPED);
    if (first == std::string_view::npos)
        return {};
    // The length runs from the first kept character to the last, both included: in " a b\n" these
    // are 1 and 3, which gives 3 characters, "a b".
    return std::string(value.substr(first, value.find_last_not_of(STRIPPED) - first + 1));
}

/// The entry that the list keeps. Its copies are counted before they are made, as what they may take at most; then
/// the list's charge counts what they do take, in the place of that.
js::Result<net::HeaderPairs::value_type> make_entry(js::Runtime& runtime, Headers& headers, std::string_view name,
                                                    std::string_view value) {
    // Counted by the raw lengths, which trimming and lower-casing can only keep or reduce.
    js::MemoryCharge room = TRY(js::MemoryCharge::of(runtime, size_of(name, value)));
    std::string valid = TRY(validate_header_name(runtime, name));
    std::string normalized = normalize_header_value(value);
    // Given back in full before the list's charge grows; otherwise the same texts would count
    // twice, and a page near its limit would be refused for nothing.
    room.shrink(room.bytes());
    // A refusal here leaves the list as it was, since the caller has stored nothing yet.
    TRY(headers.charge.grow(size_of(valid, normalized)));
    return std::pair(std::move(valid), std::move(normalized));
}

js::Result<> append_header(js::Runtime& runtime, Headers& headers, std::string_view name, std::string_view value) {
    // A repeated name gets an entry of its own. By now the charge already includes it.
    headers.entries.push_back(TRY(make_entry(runtime, headers, name, value)));
    return {};
}

// Must run before the entries are erased or overwritten, as it measures what they hold at that
// moment. `name` must be in its stored form.
size_t size_of_entries(const Headers& headers, std::string_view name) {
    size_t size = 0;
    for (const auto& [entry_name, value] : headers.entries)
        size += entry_name == name ? size_of(entry_name, value) : 0;
    return size;
}

/// The combined pairs, sorted by name as bytes. The caller counts the copy, as `charge` does the entries.
net::HeaderPairs sorted_pairs(const Headers& headers) {
    // Combining first leaves each name once, so the sort meets no ties.
    net::HeaderPairs pairs = collect_header_pairs(headers.entries);
    std::ranges::stable_sort(
        pairs, [](const auto& a, const auto& b) { return std::string_view(a.first) < std::string_view(b.first); });
    return pairs;
}

/// What `entries`, `keys` or `values` give, made while the copy that it is made from counts.
template <class Shape>
js::Result<js::Value> iteration_snapshot(const Headers& headers, js::Runtime& runtime, Shape shape) {
    // The entries' charge is enough for the combined copy: joining a repeated name adds two bytes
    // of separator but saves a whole ENTRY_SIZE and the name. It is held until the script value is
    // made.
    const js::MemoryCharge copy = TRY(js::MemoryCharge::of(runtime, headers.charge.bytes()));
    return runtime.make(shape(sorted_pairs(headers)));
}

js::Result<Headers> construct(js::Runtime& runtime, const std::optional<js::Value>& init) {
    Headers headers{{}, js::MemoryCharge(runtime)};
    if (!init)
        return headers;
    // Another `Headers` is read natively, without the normalizer script. Its entries are taken one
    // by one, so repeated names stay separate in the new list too.
    if (const Headers* other = init->native<Headers>()) {
        // This copy is alive together with the new list, which charges for itself in
        // `append_header`, so both count during the loop.
        const js::MemoryCharge room = TRY(js::MemoryCharge::of(runtime, other->charge.bytes()));
        const net::HeaderPairs copy = other->entries;
        for (const auto& [name, value] : copy)
            TRY(append_header(runtime, headers, name, value));
        return headers;
    }
    // A pair that fails ends the construction, and the partly filled list is dropped along with
    // its charge.
    TRY(for_each_init_pair(runtime, "Headers", "__mavoNormalizeHeadersInit", *init,
                           [&](const js::Value& pair) -> js::Result<> {
                               const std::string name = TRY(pair.get<std::string>(0));
                               const std::string value = TRY(pair.get<std::string>(1));
                               return append_header(runtime, headers, name, value);
                           }));
    return headers;
}

/// The values of the name joined, made while their copy counts; undefined where there are none.
js::Result<js::Value> get(const Headers& headers, js::Runtime& runtime, std::string_view name) {
    // The first pass only measures, so that the joined text can be charged before it is made.
    size_t size = 0;
    size_t count = 0;
    for (const auto& [entry_name, value] : headers.entries) {
        if (entry_name == name)
            size += value.size(), ++count;
    }
    // Must come before the size is worked out: with no values, `count - 1` would wrap around.
    if (count == 0)
        return runtime.undefined();
    constexpr std::string_view SEPARATOR = ", ";
    // One separator fewer than there are values: `a` and `bc` take 3 + 1 * 2 = 5 bytes, "a, bc".
    const js::MemoryCharge room = TRY(js::MemoryCharge::of(runtime, size + (count - 1) * SEPARATOR.size()));
    std::string joined;
    joined.reserve(room.bytes());
    bool first = true;
    for (const auto& [entry_name, value] : headers.entries) {
        if (entry_name != name)
            continue;
        joined.append(first ? "" : SEPARATOR).append(value);
        first = false;
    }
    return runtime.make(std::string_view(joined));
}

void remove(Headers& headers, std::string_view name) {
    // Measured before the erase, after which the sizes are gone. A name that is not in the list
    // gives 0, and the charge stays as it is.
    const size_t removed = size_of_entries(headers, name);
    std::erase_if(headers.entries, [&](const auto& entry) { return entry.first == name; });
    headers.charge.shrink(removed);
}

js::Result<> set(js::Runtime& runtime, Headers& headers, std::string_view name, std::string_view value) {
    // The new entry is charged before the list is touched, so a bad name or a refused charge
    // leaves the old values in place.
    auto [valid, normalized] = TRY(make_entry(runtime, headers, name, value));
    // Has to be read before the first match is overwritten below, or the new value's size would be
    // given back in place of the old one's. It is 0 when the name is new.
    const size_t replaced = size_of_entries(headers, valid);
    auto first = std::ranges::find_if(headers.entries, [&](const auto& entry) { return entry.first == valid; });
    if (first == headers.entries.end()) {
        headers.entries.emplace_back(valid, std::move(normalized));
    } else {
        // The first match keeps its place in the list, and its name already equals `valid`.
        first->second = std::move(normalized);
        const size_t kept = first - headers.entries.begin();
        std::erase_if(headers.entries, [&, index = size_t{0}](const auto& entry) mutable {
            return index++ > kept && entry.first == valid;
        });
    }
    headers.charge.shrink(replaced);
    return {};
}

js::Result<> for_each(const Headers& headers, js::Runtime& runtime, const js::This& self, const js::Function& callback,
                      const js::IfPassed<js::Value>& /*this_argument*/) {
    const js::MemoryCharge copy = TRY(js::MemoryCharge::of(runtime, headers.charge.bytes()));
    // The walk goes over a copy, so a callback that appends or deletes does not disturb it. The
    // callback gets the value before the name, and the first one that throws ends the walk.
    for (const auto& [name, value] : sorted_pairs(headers))
        TRY(invoke_pair_callback(callback, value, name, self));
    return {};
}

} // namespace

// For example, `a: 1`, `b: 2`, `a: 3` becomes `a: 1, 3`, `b: 2`.
net::HeaderPairs collect_header_pairs(const net::HeaderPairs& entries) {
    net::HeaderPairs pairs;
    // A page chooses how many names there are.
    std::unordered_map<std::string_view, size_t> index_of;
    for (const auto& [name, value] : entries) {
        // The keys are views into `entries`, not into `pairs`, whose strings may move as it grows.
        // For a new name the stored index is the place that its pair is about to take; for a
        // repeated one, `found` leads to the earlier pair.
        const auto [found, added] = index_of.try_emplace(name, pairs.size());
        if (added)
            pairs.emplace_back(name, value);
        else
            pairs[found->second].second.append(", ").append(value);
    }
    return pairs;
}

js::Result<> invoke_pair_callback(const js::Value& callback, std::string_view first, std::string_view second,
                                  const js::Value& object) {
    // What the callback returns is dropped; only its failure is passed on.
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
    c.method("get", [](const Headers& self, js::Runtime& runtime, const Text& name) -> js::Result<js::Value> {
        return get(self, runtime, TRY(validate_header_name(runtime, name.value)));
    });
    // Compares stored forms, so `has("ACCEPT")` finds an entry that was appended as `Accept`.
    c.method("has", [](const Headers& self, js::Runtime& runtime, const Text& name) -> js::Result<bool> {
        const std::string valid = TRY(validate_header_name(runtime, name.value));
        return std::ranges::any_of(self.entries, [&](const auto& entry) { return entry.first == valid; });
    });
    c.method("set", [](Headers& self, js::Runtime& runtime, const Text& name, const Text& value) {
        return set(runtime, self, name.value, value.value);
    });
    // `entries`, `keys` and `values` build their result in full at the call, so later changes to
    // the list do not show in it.
    c.method("entries",
             [](const Headers& self, js::Runtime& runtime) { return iteration_snapshot(self, runtime, pair_entries); });
    c.method("keys",
             [](const Headers& self, js::Runtime& runtime) { return iteration_snapshot(self, runtime, pair_names); });
    c.method("values",
             [](const Headers& self, js::Runtime& runtime) { return iteration_snapshot(self, runtime, pair_values); });
    c.method("forEach", for_each);
}

} // namespace mavo::web
