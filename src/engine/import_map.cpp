/*
 * Turns import map JSON into lookup tables and resolves module specifiers against them. Keys are
 * stored normalised and a specifier is normalised before its lookup, so matching is plain text
 * equality. Scopes covering the referrer are asked first, longest prefix first, then the top-level
 * imports; a specifier that is itself a URL stands when nothing maps it. A blocked match ends the
 * search with an error instead of falling through.
 */
#include "engine/import_map.h"

#include "base/json.h"

#include <vector>

namespace mavo::engine {

namespace {

std::optional<Url> parse_url_like_specifier(std::string_view text, const Url& base) {
    const bool is_relative = text.starts_with('/') || text.starts_with("./") || text.starts_with("../");
    auto url = is_relative ? base.join(text) : Url::parse(text);
    return url ? std::optional(std::move(*url)) : std::nullopt;
}

ImportMap::SpecifierMap normalize_specifier_map(const Json& object, const Url& base) {
    ImportMap::SpecifierMap entries;
    for (const auto& [key, value] : object.items()) {
        if (key.empty())
            continue;
        std::optional<Url> address;
        if (value.is_string())
            address = parse_url_like_specifier(value.get_ref<const std::string&>(), base);
        // Joining onto an address without a final slash would replace its last segment. The entry
        // stays, without an address, so that it blocks its matches.
        if (address && key.ends_with('/') && !address->href().ends_with('/'))
            address.reset();
        const auto key_url = parse_url_like_specifier(key, base);
        // Two keys can normalise to the same text, as `./a.js` and `/a.js` do at a root base; the
        // one visited first stays.
        entries.emplace(key_url ? key_url->to_string() : key, std::move(address));
    }
    return entries;
}

/// The keys that can match `text`, best first: itself, then each of its prefixes that ends in a slash.
std::vector<std::string_view> candidate_keys(std::string_view text) {
    std::vector<std::string_view> keys;
    // `a/b/c` gives `a/b/c`, `a/b/` and `a/`, as views into `text`, which has to outlive them.
    for (size_t size = text.size(); size > 0; --size) {
        if (size == text.size() || text[size - 1] == '/')
            keys.push_back(text.substr(0, size));
    }
    return keys;
}

Result<std::optional<Url>> resolve_imports_match(std::string_view specifier, const ImportMap::SpecifierMap& entries) {
    for (std::string_view key : candidate_keys(specifier)) {
        const auto entry = entries.find(key);
        if (entry == entries.end())
            continue;
        const std::optional<Url>& address = entry->second;
        if (!address)
            return fail("resolution of {} blocked by null import map entry", key);
        if (key == specifier)
            return address;

        // Only a key ending in a slash gets here, so its address does too. With `lib/` mapped to
        // `/vendor/lib/`, `lib/a/b.js` leaves `a/b.js` and gives `/vendor/lib/a/b.js`.
        const std::string_view rest = specifier.substr(key.size());
        auto url = address->join(rest);
        if (!url) {
            return fail("could not resolve specifier {}: failed to join after-prefix {} onto address {}", specifier,
                        rest, address->href());
        }
        // With the same mapping, `lib/../x.js` joins to `/vendor/x.js`, outside the mapped
        // address, and fails.
        if (!url->href().starts_with(address->href()))
            return fail("specifier {} backtracks above its mapped prefix {}", specifier, key);
        return std::move(*url);
    }
    return std::nullopt;
}

} // namespace

Result<ImportMap> ImportMap::parse(std::string_view text, const Url& base) {
    const Json root = TRY(with_prefix("import map is not valid JSON: ", parse_json(text)));
    if (!root.is_object())
        return fail("import map JSON must be an object");

    ImportMap map;
    if (const Json* imports = find_member(root, "imports")) {
        if (!imports->is_object())
            return fail("import map 'imports' must be an object");
        map.imports_ = normalize_specifier_map(*imports, base);
    }
    if (const Json* scopes = find_member(root, "scopes")) {
        if (!scopes->is_object())
            return fail("import map 'scopes' must be an object");
        for (const auto& [key, scope] : scopes->items()) {
            if (!scope.is_object())
                return fail("import map scope {} must be an object", key);
            // Scope keys are joined as plain relative URLs, so `js/` is valid here though it would
            // be a bare specifier. When two keys give the same prefix their entries are merged,
            // and those already present win.
            if (const auto prefix = base.join(key))
                map.scopes_[prefix->to_string()].merge(normalize_specifier_map(scope, base));
        }
    }
    return map;
}

Result<Url> ImportMap::resolve(std::string_view specifier, const Url& referrer) const {
    const std::optional<Url> as_url = parse_url_like_specifier(specifier, referrer);
    const std::string_view normalized = as_url ? as_url->href() : specifier;

    // A scope without a matching entry passes the search on to the next shorter prefix, but an
    // error leaves at once.
    for (std::string_view prefix : candidate_keys(referrer.href())) {
        const auto scope = scopes_.find(prefix);
        if (scope == scopes_.end())
            continue;
        if (auto url = TRY(resolve_imports_match(normalized, scope->second)))
            return std::move(*url);
    }
    if (auto url = TRY(resolve_imports_match(normalized, imports_)))
        return std::move(*url);
    if (as_url)
        return *as_url;
    return fail("unmapped bare specifier {} (referrer {}); declare it in a <script type=\"importmap\"> block, or use a "
                "relative (./, ../, /) or absolute (https://…) specifier",
                specifier, referrer.href());
}

} // namespace mavo::engine
