#pragma once

#include "search/engine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the results pages of the four HTML engines. Nothing here fails: what cannot be read gives no row.
namespace mavo::search {

/// The absolute URL that a DuckDuckGo result link leads to: the target of a redirect link on `DDG_SITE_HOST`, decoded
/// and left as it stands, or the normalised link itself. None for a root-relative or relative link.
std::optional<std::string> resolve_ddg_result_url(std::string_view href);

// Each gives the page's rows in document order, neither cut nor de-duplicated. A row has a title and a URL.
std::vector<SearchResult> parse_ddg_html(std::string_view body);
std::vector<SearchResult> parse_ddg_lite(std::string_view body);
std::vector<SearchResult> parse_mojeek(std::string_view body);
std::vector<SearchResult> parse_brave(std::string_view body);

/// The outcome of one results page of an HTML engine. The page is parsed first, so that a page of hits whose text
/// echoes the query is never taken for a wall; the wall markers are sought only when it has no row. A status that
/// marks throttling, and 403, is `RateLimited`; DuckDuckGo's 202 too. Another status outside 2xx with neither rows nor
/// a marker is `Failed`.
EngineOutcome classify_engine_page(SearchEngine engine, uint16_t status, std::string_view body);

} // namespace mavo::search
