#pragma once

#include "base/result.h"
#include "search/engine.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The answers of the three JSON engines. Every field may be missing, null stands for missing, other keys are passed
// over; a record may also come as an array of its fields in order. A field given twice, a value of the wrong type or a
// list that is null makes the whole answer unreadable.
namespace mavo::search {

struct MarginaliaResult {
    std::optional<std::string> url;
    std::optional<std::string> title;
    std::optional<std::string> description;
};

struct MarginaliaResponse {
    std::vector<MarginaliaResult> results;
};

struct SearxResult {
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<std::string> content;
};

struct SearxResponse {
    std::vector<SearxResult> results;
};

struct WikiSummary {
    /// "disambiguation" for a page that lists meanings.
    std::optional<std::string> type;
    std::optional<std::string> title;
    std::optional<std::string> extract;
    /// From `content_urls.desktop.page`.
    std::optional<std::string> desktop_url;
};

// Each reads a whole body; the message of a failure is the JSON reader's.
Result<MarginaliaResponse> decode_marginalia_response(std::string_view body);
Result<SearxResponse> decode_searx_response(std::string_view body);
Result<WikiSummary> decode_wiki_summary(std::string_view body);

/// The results with an http(s) URL, trimmed, as rows with collapsed titles and snippets, in order.
std::vector<SearchResult> marginalia_rows(const std::vector<MarginaliaResult>& results);

/// The results with a URL that is not blank, trimmed, with title and content as given.
std::vector<SearchResult> searx_rows(const std::vector<SearxResult>& results);

} // namespace mavo::search
