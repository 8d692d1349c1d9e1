#include "web/api/url.h"

#include "base/ascii.h"
#include "base/text.h"
#include "web/api/headers.h"
#include "web/api/init_pairs.h"

#include <algorithm>

namespace mavo::web {

namespace {

using Text = js::Coerced<std::string>;

constexpr size_t MAX_MESSAGE_BYTES = 255;

/// Each byte that a page gives a URL may be written as three ("%XX").
constexpr size_t URL_TEXT_GROWTH = 3;
/// What one pair of a list takes besides its text: the pair itself, and the view of it while its query is split.
constexpr size_t PAIR_BYTES = sizeof(FormPairs::value_type) + sizeof(std::string_view);

/// Makes a change to a URL that scripts hold. Room for its new text is charged first, beside the old text, which the
/// change copies; the charge is then what the new text takes.
template <class Change>
js::Result<> change_url(js::Runtime& runtime, UrlRecord& record, size_t added, Change change) {
    js::MemoryCharge room = TRY(js::MemoryCharge::of(runtime, record.url.href().size() + URL_TEXT_GROWTH * added));
    change(record.url);
    room.shrink(room.bytes());
    return record.charge.resize(record.url.href().size());
}

/// A URL that a page gives, charged for its text. The parse may copy its input a few times over, which is charged
/// while it runs.
js::Result<SharedUrl> charged_url(js::Runtime& runtime, std::string_view input,
                                  std::optional<std::string_view> base = std::nullopt);

/// Below this, the parse of a URL and its base takes a megabyte at the most, which the headroom that the process keeps
/// holds: the URLs of real pages are parsed without a charge, as fast as before.
constexpr size_t UNCHARGED_URL_TEXT = size_t{64} << 10;

/// Room for the parse of `input` against `base`, charged before it is made, for as long as the parse runs, where the
/// text is long enough to need it.
js::Result<> charge_parse(js::Runtime& runtime, std::string_view input, std::optional<std::string_view> base,
                          std::optional<js::MemoryCharge>& room) {
    if (input.size() + (base ? base->size() : 0) >= UNCHARGED_URL_TEXT)
        room = TRY(js::MemoryCharge::of(runtime, Url::parse_peak(input) + (base ? Url::parse_peak(*base) : 0)));
    return {};
}

std::optional<std::string_view> query_of(const Url& url) {
    return url.query();
}

// ----- URL

std::string search_of(const Url& url) {
    const auto query = url.query();
    return query ? fmt::format("?{}", *query) : std::string();
}

std::string hash_of(const Url& url) {
    const auto fragment = url.fragment();
    return fragment ? fmt::format("#{}", *fragment) : std::string();
}

std::string port_of(const Url& url) {
    const auto port = url.port();
    return port ? std::to_string(*port) : std::string();
}

std::string host_of(const Url& url) {
    const auto port = url.port();
    return port ? fmt::format("{}:{}", url.host(), *port) : std::string(url.host());
}

bool is_scheme(std::string_view text) {
    return !text.empty() && is_ascii_alpha(text.front()) &&
           std::ranges::all_of(text, [](char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; });
}

void set_protocol(Url& url, std::string_view value) {
    while (!value.empty() && value.back() == ':')
        value.remove_suffix(1);
    std::string scheme;
    for (const char c : value) {
        if (c != '\t' && c != '\n' && c != '\r')
            scheme += c;
    }
    if (is_scheme(scheme))
        url.set_scheme(scheme);
}

/// Digits only, with at most one leading "+", from 0 to 65535; anything else removes the port.
void set_port(Url& url, std::string_view value) {
    if (value.starts_with('+'))
        value.remove_prefix(1);
    uint32_t port = 0;
    bool valid = !value.empty() && value.size() <= 5 && std::ranges::all_of(value, is_ascii_digit);
    for (const char c : valid ? value : std::string_view())
        port = port * 10 + static_cast<uint32_t>(c - '0');
    valid = valid && port <= 65535;
    url.set_port(valid ? std::optional<uint16_t>(static_cast<uint16_t>(port)) : std::nullopt);
}

void set_host(Url& url, std::string_view value) {
    if (!(value.starts_with('[') && value.ends_with(']'))) {
        if (value.starts_with(':'))
            return;
        value = value.substr(0, value.find(':'));
    }
    url.set_host(value);
}

void set_search(Url& url, std::string_view value) {
    if (value.starts_with('?'))
        value.remove_prefix(1);
    url.set_query(value.empty() ? std::nullopt : std::optional<std::string_view>(value));
}

void set_hash(Url& url, std::string_view value) {
    if (value.starts_with('#'))
        value.remove_prefix(1);
    url.set_fragment(value.empty() ? std::nullopt : std::optional<std::string_view>(value));
}

/// A hierarchical path goes to the parser's path rule. An opaque one (`mailto:x`, `data:,x`) is replaced too, which
/// the Standard refuses: a leading "/" is written "%2F" so that the result stays opaque, and "?", "#" and control
/// characters are escaped so that they stay in the path when the new text is parsed again.
void set_path(Url& url, std::string_view value) {
    if (!url.has_opaque_path()) {
        url.set_path(value);
        return;
    }
    std::string text = fmt::format("{}:", url.scheme());
    for (size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if ((i == 0 && byte == '/') || byte == '?' || byte == '#' || byte < 0x20 || byte == 0x7F)
            text += fmt::format("%{:02X}", byte);
        else
            text += value[i];
    }
    if (const auto query = url.query())
        text += fmt::format("?{}", *query);
    if (const auto fragment = url.fragment())
        text += fmt::format("#{}", *fragment);
    if (auto replaced = Url::parse(text); replaced && replaced->has_opaque_path())
        url = std::move(*replaced);
}

/// A getter and a setter over the shared record; the setter converts first and never throws for a refused value.
template <class Get, class Set>
void url_accessor(js::Class<UrlObject>& c, std::string_view name, Get get, Set set) {
    c.accessor(
        name, [get](const UrlObject& self, js::Runtime& runtime) { return runtime.make(get(self.url->url)); },
        [set](UrlObject& self, js::Runtime& runtime, const Text& value) {
            return change_url(runtime, *self.url, value.value.size(), [&](Url& url) { set(url, value.value); });
        });
}

js::Result<UrlObject> construct_url(js::Runtime& runtime, const Text& input, const js::IfPassed<Text>& base) {
    std::optional<std::string_view> base_text;
    if (base)
        base_text = base->value;
    return UrlObject{TRY(charged_url(runtime, input.value, base_text))};
}

// ----- URLSearchParams

size_t size_of(const FormPairs& pairs) {
    size_t bytes = 0;
    for (const auto& [name, value] : pairs)
        bytes += PAIR_BYTES + name.size() + value.size();
    return bytes;
}

/// The pairs as they are now, a copy that lasts as long as `room`, which is charged for it (and `copies` times as
/// much again, for what the caller makes of them) before it is made.
/// What a copy of the pairs takes at most.
size_t copy_bytes(const UrlSearchParams& params) {
    if (std::holds_alternative<FormPairs>(params.source))
        return params.charge.bytes();
    const std::string_view query = std::get<SharedUrl>(params.source)->url.query().value_or("");
    return (static_cast<size_t>(std::ranges::count(query, '&')) + 1) * PAIR_BYTES + query.size();
}

js::Result<FormPairs> read_pairs(const UrlSearchParams& params, js::MemoryCharge& room, size_t copies = 1) {
    TRY(room.grow(copies * copy_bytes(params)));
    if (const auto* own = std::get_if<FormPairs>(&params.source))
        return *own;
    return parse_form_urlencoded(std::get<SharedUrl>(params.source)->url.query().value_or(""));
}

js::Result<> store_pairs(js::Runtime& runtime, UrlSearchParams& params, FormPairs pairs) {
    if (auto* own = std::get_if<FormPairs>(&params.source)) {
        *own = std::move(pairs);
        return params.charge.resize(size_of(*own));
    }
    UrlRecord& record = *std::get<SharedUrl>(params.source);
    if (pairs.empty())
        return change_url(runtime, record, 0, [](Url& url) { url.set_query(std::nullopt); });
    const js::MemoryCharge room = TRY(js::MemoryCharge::of(runtime, size_of(pairs) * URL_TEXT_GROWTH));
    const std::string query = serialize_form_urlencoded(pairs);
    return change_url(runtime, record, query.size(), [&](Url& url) { url.set_query(query); });
}

/// Runs `edit` on the pairs: in place for an own list, so that appending many stays linear, and through the query
/// of a linked URL. Room for one pair of `added` bytes of text more is charged first: an edit that adds a pair adds
/// that one, and any other is counted again after it.
template <class Edit>
js::Result<> edit_pairs(js::Runtime& runtime, UrlSearchParams& params, size_t added, Edit edit) {
    if (auto* own = std::get_if<FormPairs>(&params.source)) {
        TRY(params.charge.grow(added + PAIR_BYTES));
        const size_t before = own->size();
        edit(*own);
        if (own->size() == before + 1)
            return {};
        return params.charge.resize(size_of(*own));
    }
    js::MemoryCharge room(runtime);
    FormPairs pairs = TRY(read_pairs(params, room));
    TRY(room.grow(added + PAIR_BYTES));
    edit(pairs);
    return store_pairs(runtime, params, std::move(pairs));
}

bool matches(const std::pair<std::string, std::string>& pair, std::string_view name,
             const std::optional<std::string>& value) {
    return pair.first == name && (!value || pair.second == *value);
}

std::optional<std::string> optional_text(const js::IfPassed<Text>& value) {
    return value ? std::optional<std::string>(value->value) : std::nullopt;
}

/// An own list, charged for what it takes.
js::Result<UrlSearchParams> own_params(js::Runtime& runtime, FormPairs pairs) {
    js::MemoryCharge charge = TRY(js::MemoryCharge::of(runtime, size_of(pairs)));
    return UrlSearchParams{std::move(pairs), std::move(charge)};
}

js::Result<UrlSearchParams> construct_params(js::Runtime& runtime, const std::optional<js::Value>& init) {
    if (!init)
        return own_params(runtime, {});
    if (init->is_string()) {
        std::string_view text;
        const std::string owned = TRY(init->as<std::string>());
        text = owned;
        if (text.starts_with('?'))
            text.remove_prefix(1);
        const size_t pieces = static_cast<size_t>(std::ranges::count(text, '&')) + 1;
        // The list is charged twice while it is made: once as it is parsed, once as the list's own.
        const js::MemoryCharge room = TRY(js::MemoryCharge::of(runtime, pieces * PAIR_BYTES + text.size()));
        return own_params(runtime, parse_form_urlencoded(text));
    }
    if (!init->is_object())
        return runtime.throw_type_error(
            "URLSearchParams: init must be a string, an iterable of [key,value] pairs, or a record object");
    UrlSearchParams params = TRY(own_params(runtime, {}));
    auto& list = std::get<FormPairs>(params.source);
    TRY(for_each_init_pair(runtime, "URL", "__mavoNormalizeUrlSearchParamsInit", *init,
                           [&](const js::Value& pair) -> js::Result<> {
                               std::string name = TRY(pair.get<std::string>(0));
                               std::string value = TRY(pair.get<std::string>(1));
                               TRY(params.charge.grow(PAIR_BYTES + name.size() + value.size()));
                               list.emplace_back(std::move(name), std::move(value));
                               return {};
                           }));
    return params;
}

/// By UTF-16 code units, as scripts compare strings: a code point above U+FFFF sorts as its high surrogate.
std::u16string utf16_key(std::string_view text) {
    std::u16string units;
    while (!text.empty()) {
        const char32_t code_point = take_code_point(text);
        if (code_point > 0xFFFF) {
            units += static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(code_point);
        }
    }
    return units;
}

void sort_pairs(FormPairs& pairs) {
    std::vector<std::pair<std::u16string, size_t>> keys;
    keys.reserve(pairs.size());
    for (size_t index = 0; index < pairs.size(); ++index)
        keys.emplace_back(utf16_key(pairs[index].first), index);
    std::ranges::stable_sort(keys, [](const auto& a, const auto& b) { return a.first < b.first; });
    FormPairs sorted;
    for (const auto& key : keys)
        sorted.push_back(std::move(pairs[key.second]));
    pairs = std::move(sorted);
}

js::Result<> for_each_pair(const UrlSearchParams& params, js::Runtime& runtime, const js::This& self,
                           const js::Value& callback, const js::IfPassed<js::Value>& /*this_argument*/) {
    if (!callback.is_function())
        return js::detail::refuse(callback, "function");
    js::MemoryCharge room(runtime);
    for (const auto& [name, value] : TRY(read_pairs(params, room)))
        TRY(invoke_pair_callback(callback, value, name, self));
    return {};
}

} // namespace

js::Result<Url> parse_url_or_throw(js::Runtime& runtime, std::string_view input, std::optional<std::string_view> base) {
    std::string message;
    if (base) {
        auto parsed_base = Url::parse(*base);
        if (!parsed_base) {
            message = fmt::format("URL: invalid base {}: {}", *base, parsed_base.error().message);
        } else {
            auto url = parsed_base->join(input);
            if (url)
                return std::move(*url);
            message = fmt::format("URL: cannot resolve {} against {}: {}", input, *base, url.error().message);
        }
    } else {
        auto url = Url::parse(input);
        if (url)
            return std::move(*url);
        message = fmt::format("URL: invalid url {}: {}", input, url.error().message);
    }
    return runtime.throw_type_error("{}", truncate_utf8(message, MAX_MESSAGE_BYTES));
}

js::Result<bool> url_can_parse(js::Runtime& runtime, std::string_view input, const js::IfPassed<std::string>& base) {
    std::optional<std::string_view> base_text;
    if (base)
        base_text = *base;
    std::optional<js::MemoryCharge> room;
    TRY(charge_parse(runtime, input, base_text, room));
    return TRY(runtime.attempt(parse_url_or_throw(runtime, input, base_text))).has_value();
}

namespace {

js::Result<SharedUrl> charged_url(js::Runtime& runtime, std::string_view input, std::optional<std::string_view> base) {
    std::optional<js::MemoryCharge> room;
    TRY(charge_parse(runtime, input, base, room));
    Url url = TRY(parse_url_or_throw(runtime, input, base));
    room.reset();
    js::MemoryCharge charge = TRY(js::MemoryCharge::of(runtime, url.href().size()));
    return std::make_shared<UrlRecord>(UrlRecord{std::move(url), std::move(charge)});
}

js::Result<js::Value> href_of(const UrlObject& self, js::Runtime& runtime) {
    return runtime.make(self.url->url.href());
}

} // namespace

void UrlObject::describe(js::Class<UrlObject>& c) {
    c.constructor(construct_url);
    c.method("toString", href_of);
    c.method("toJSON", href_of);
    c.accessor("href", href_of, [](UrlObject& self, js::Runtime& runtime, const Text& value) -> js::Result<> {
        SharedUrl parsed = TRY(charged_url(runtime, value.value));
        *self.url = std::move(*parsed);
        return {};
    });
    url_accessor(c, "protocol", [](const Url& url) { return fmt::format("{}:", url.scheme()); }, set_protocol);
    url_accessor(c, "hostname", [](const Url& url) { return url.host(); }, set_host);
    url_accessor(c, "pathname", [](const Url& url) { return url.path(); }, set_path);
    url_accessor(c, "search", search_of, set_search);
    c.getter("searchParams", [](const UrlObject& self, js::Runtime& runtime) {
        return UrlSearchParams{self.url, js::MemoryCharge(runtime)};
    });
    url_accessor(c, "hash", hash_of, set_hash);
    c.getter("origin", [](const UrlObject& self) { return self.url->url.origin(); });
    url_accessor(c, "port", port_of, set_port);
    url_accessor(c, "host", host_of, set_host);
    url_accessor(
        c, "password", [](const Url& url) { return url.password(); },
        [](Url& url, std::string_view value) { url.set_password(value); });
    url_accessor(
        c, "username", [](const Url& url) { return url.username(); },
        [](Url& url, std::string_view value) { url.set_username(value); });
}

// Reading a list copies it, charged while the copy lives; `getAll`, `entries`, `keys` and `values` copy it once more
// into what they give.
void UrlSearchParams::describe(js::Class<UrlSearchParams>& c) {
    c.constructor(construct_params);
    c.method("get",
             [](const UrlSearchParams& self, js::Runtime& runtime,
                const Text& name) -> js::Result<std::optional<std::string>> {
                 js::MemoryCharge room(runtime);
                 for (auto& [key, value] : TRY(read_pairs(self, room))) {
                     if (key == name.value)
                         return std::move(value);
                 }
                 return std::nullopt;
             });
    c.method("getAll",
             [](const UrlSearchParams& self, js::Runtime& runtime,
                const Text& name) -> js::Result<std::vector<std::string>> {
                 js::MemoryCharge room(runtime);
                 std::vector<std::string> values;
                 for (auto& [key, value] : TRY(read_pairs(self, room, 2))) {
                     if (key == name.value)
                         values.push_back(std::move(value));
                 }
                 return values;
             });
    c.method("has",
             [](const UrlSearchParams& self, js::Runtime& runtime, Text name,
                const js::IfPassed<Text>& value) -> js::Result<bool> {
                 const auto wanted = optional_text(value);
                 js::MemoryCharge room(runtime);
                 return std::ranges::any_of(TRY(read_pairs(self, room)),
                                            [&](const auto& pair) { return matches(pair, name.value, wanted); });
             });
    c.method("set", [](UrlSearchParams& self, js::Runtime& runtime, Text name, Text value) {
        return edit_pairs(runtime, self, name.value.size() + value.value.size(), [&](FormPairs& pairs) {
            bool replaced = false;
            std::erase_if(pairs, [&](auto& pair) {
                if (pair.first != name.value)
                    return false;
                if (replaced)
                    return true;
                pair.second = value.value;
                replaced = true;
                return false;
            });
            if (!replaced)
                pairs.emplace_back(name.value, value.value);
        });
    });
    c.method("append", [](UrlSearchParams& self, js::Runtime& runtime, Text name, Text value) {
        return edit_pairs(runtime, self, name.value.size() + value.value.size(),
                          [&](FormPairs& pairs) { pairs.emplace_back(std::move(name.value), std::move(value.value)); });
    });
    c.method("delete", [](UrlSearchParams& self, js::Runtime& runtime, Text name, const js::IfPassed<Text>& value) {
        const auto wanted = optional_text(value);
        return edit_pairs(runtime, self, 0, [&](FormPairs& pairs) {
            std::erase_if(pairs, [&](const auto& pair) { return matches(pair, name.value, wanted); });
        });
    });
    // Sorting copies the keys, as UTF-16.
    c.method("sort", [](UrlSearchParams& self, js::Runtime& runtime) -> js::Result<> {
        const js::MemoryCharge room = TRY(js::MemoryCharge::of(runtime, 2 * copy_bytes(self)));
        return edit_pairs(runtime, self, 0, sort_pairs);
    });
    c.method("toString", [](const UrlSearchParams& self, js::Runtime& runtime) -> js::Result<js::Value> {
        if (const auto* own = std::get_if<FormPairs>(&self.source)) {
            const js::MemoryCharge room = TRY(js::MemoryCharge::of(runtime, URL_TEXT_GROWTH * self.charge.bytes()));
            return runtime.make(serialize_form_urlencoded(*own));
        }
        return runtime.make(query_of(std::get<SharedUrl>(self.source)->url).value_or(""));
    });
    c.method("entries", [](const UrlSearchParams& self, js::Runtime& runtime) -> js::Result<js::Value> {
        js::MemoryCharge room(runtime);
        return runtime.make(pair_entries(TRY(read_pairs(self, room, 3))));
    });
    c.method("keys", [](const UrlSearchParams& self, js::Runtime& runtime) -> js::Result<js::Value> {
        js::MemoryCharge room(runtime);
        return runtime.make(pair_names(TRY(read_pairs(self, room, 2))));
    });
    c.method("values", [](const UrlSearchParams& self, js::Runtime& runtime) -> js::Result<js::Value> {
        js::MemoryCharge room(runtime);
        return runtime.make(pair_values(TRY(read_pairs(self, room, 2))));
    });
    c.method("forEach", for_each_pair);
    c.getter("size", [](const UrlSearchParams& self, js::Runtime& runtime) -> js::Result<double> {
        js::MemoryCharge room(runtime);
        return static_cast<double>(TRY(read_pairs(self, room)).size());
    });
}

} // namespace mavo::web
