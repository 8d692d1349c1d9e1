#pragma once

#include "html/names.h"

#include <cstdint>
#include <string_view>

namespace mavo::html {

/// A node's place in its document's arena. Ids are handed out in the order of creation and never reused.
using NodeId = uint32_t;

inline constexpr NodeId DOCUMENT_NODE = 0;
inline constexpr NodeId NO_NODE = UINT32_MAX;

enum class NodeKind : uint8_t { Document, Fragment, Doctype, Element, Text, Comment };

enum class Namespace : uint8_t { None, Html, Svg, MathMl, XLink, Xml, Xmlns };

/// Empty for `Namespace::None`.
std::string_view namespace_uri(Namespace space);

struct Attribute {
    /// The local name: `xlink:href` on an SVG element is `Name::Href` in `Namespace::XLink`.
    Name name = Name::None;
    Namespace space = Namespace::None;
    /// The document's own note of how far the value can grow where it lies.
    uint8_t room = 0;
    std::string_view value;

    /// "xlink", "xml", "xmlns", or empty.
    std::string_view prefix() const;
};

} // namespace mavo::html
