#pragma once

#include "base/json.h"
#include "html/document.h"

#include <map>
#include <string>
#include <vector>

// The data that pages carry for their own scripts. What does not parse is passed over.
namespace mavo::page {

/// The most that the inline data of one page may take once parsed, as `SourceBudget` reckons it from the text, and as
/// much again for its data attributes. The saved pages of real sites carry 622 KB at most; the state of a
/// server-rendered app, 1 to 10 MB of some 20 bytes a value, is reckoned at about four and a half times its size.
inline constexpr size_t INLINE_DATA_CAP = size_t{64} << 20;

/// An object with, in order of precedence: the JSON script blocks by id, the streamed Next.js payload as "__next_f",
/// and the JSON that scripts assign, by the path assigned to. No script is run. Values whose reckoning would pass
/// `INLINE_DATA_CAP` are left out; `cut`, when given, tells whether any was.
Json extract_inline_data(const html::Document& document, bool* cut = nullptr);

struct DataAttr {
    std::string tag;
    /// An array or an object, never empty.
    Json value;
};

/// By attribute name.
using DataAttrs = std::map<std::string, std::vector<DataAttr>, std::less<>>;

/// The `data-*` attributes that hold JSON, of every element that the document has created and in that order, up to
/// `INLINE_DATA_CAP` of their reckoning; `cut`, when given, tells whether more were left out.
DataAttrs extract_data_attrs(const html::Document& document, bool* cut = nullptr);

} // namespace mavo::page
