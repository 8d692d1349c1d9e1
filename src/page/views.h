#pragma once

#include "page/lookup.h"
#include "page/page.h"

#include <string_view>

// The results of `ls`, `cat` and `find`, for the verbs and for the server's methods.
namespace mavo::page {

/// `{"path", "entries"}`: the sections directly below `path`.
Result<Json> ls_view(const AnalyzedPage& page, std::string_view path);

enum class CatErrorKind { NoElement, BadPath };

/// The action entry for a target that starts with "@", and otherwise `{"path", "content"}` of a section.
Result<Json, ErrorOf<CatErrorKind>> cat_view(const AnalyzedPage& page, std::string_view target);

/// `{"count", "filters", "matches", "url"}`, where "url" is the page's after redirects.
Json find_view(const AnalyzedPage& page, const ActionFilter& filter);

} // namespace mavo::page
