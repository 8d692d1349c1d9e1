#pragma once

#include "base/json.h"
#include "html/document.h"

#include <map>
#include <string>
#include <vector>

// The data that pages carry for their own scripts. What does not parse is passed over.
namespace mavo::page {

/// An object with, in order of precedence: the JSON script blocks by id, the streamed Next.js payload as "__next_f",
/// and the JSON that scripts assign, by the path assigned to. No script is run.
Json extract_inline_data(const html::Document& document);

struct DataAttr {
    std::string tag;
    /// An array or an object, never empty.
    Json value;
};

/// By attribute name.
using DataAttrs = std::map<std::string, std::vector<DataAttr>, std::less<>>;

/// The `data-*` attributes that hold JSON, of every element that the document has created and in that order.
DataAttrs extract_data_attrs(const html::Document& document);

} // namespace mavo::page
