#pragma once

#include "html/document.h"

#include <map>
#include <string>
#include <string_view>

// The text of the page model is normalised: words with one space between them, and none around. The end of a text node
// ends a word, so `Hel<b>lo</b>` reads "Hel lo".
namespace mavo::page {

using StringMap = std::map<std::string, std::string, std::less<>>;

/// Appends the words of `text` to a normalised text.
void append_words(std::string& out, std::string_view text);
std::string normalize_whitespace(std::string_view text);

/// The first `limit` characters, and "…" when there are more.
std::string abbreviate(std::string_view text, size_t limit);

/// True of `script`, `style`, `noscript` and `template`, whose contents no reader sees.
constexpr bool is_unrendered(html::Name name) {
    using enum html::Name;
    return name == Script || name == Style || name == Noscript || name == Template;
}

/// All the text below an element, that of scripts and styles included.
std::string element_text(const html::Document& document, html::NodeId element);

/// The text of a whole document, its title included, without what is unrendered. A `keeper`, when given, is asked for
/// what the text takes.
std::string visible_text(const html::Document& document, html::Keeper* keeper = nullptr);

/// The source of a script, as written: its own text children. An SVG script can hold further scripts.
std::string script_text(const html::Document& document, html::NodeId script);

/// An attribute's value without the white space around it; empty when there is no such attribute.
std::string_view trimmed_attribute(const html::Document& document, html::NodeId element, html::Name name);

/// Whether an attribute's whole value is `keyword`, in any letter case, as a selector compares `type` and `rel`.
bool attribute_is(const html::Document& document, html::NodeId element, html::Name name, std::string_view keyword);

} // namespace mavo::page
