#pragma once

#include "base/url.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mavo::engine {

/// The import map of the HTML Standard (8.1.5), without integrity metadata and merging, and with prefix matching for
/// every scheme.
class ImportMap {
public:
    /// Looking up every prefix of a long text stays linear when most comparisons end at the sizes.
    struct BySize {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        }
    };
    /// By normalised key. A key without an address blocks what it matches.
    using SpecifierMap = std::map<std::string, std::optional<Url>, BySize>;

    static Result<ImportMap> parse(std::string_view text, const Url& base);

    Result<Url> resolve(std::string_view specifier, const Url& referrer) const;

private:
    SpecifierMap imports_;
    /// By URL prefix.
    std::map<std::string, SpecifierMap, BySize> scopes_;
};

} // namespace mavo::engine
