#pragma once

#include "base/json.h"
#include "html/document.h"
#include "page/text.h"

#include <optional>
#include <string>
#include <vector>

namespace mavo::page {

/// What a page says about itself. Every value is trimmed and not empty, the first of two equal keys wins, and no URL is
/// resolved.
struct PageMetadata {
    /// The JSON-LD blocks that parse.
    std::vector<Json> jsonld;
    /// By property, without "og:".
    StringMap opengraph;
    /// By name, without "twitter:".
    StringMap twitter;
    /// Every other named `meta` element.
    StringMap meta;
    std::optional<std::string> canonical;
    std::vector<std::string> icons;
    std::optional<std::string> lang;
};

PageMetadata extract_metadata(const html::Document& document);

} // namespace mavo::page
