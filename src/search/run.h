#pragma once

#include "base/json.h"
#include "search/engine.h"
#include "search/setup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One search: every engine asked at once, their rows merged, each failure reported on its own.
namespace mavo::search {

struct SearchRequest {
    std::string query;
    /// In order, at least one.
    std::vector<SearchEngine> engines;
    /// 1 to 100.
    size_t limit = 30;
    /// The base address of a SearXNG instance.
    std::optional<std::string> searx_url;
    /// For each request: 10 seconds when none is given, no limit for 0.
    std::optional<uint64_t> timeout_ms;
};

struct SearchRun {
    /// query, engines_used, results, knowledge, errors and blocked.
    Json output;
    /// Lines for standard error.
    std::vector<std::string> notes;
};

/// The SearXNG instance that `MAVO_SEARX_URL` names, when it is set, valid UTF-8 and not blank.
std::optional<std::string> searx_url_from_environment();

/// Asks the engines concurrently and folds their outcomes in list order, so that the output is what asking them one
/// after another would give. An engine that has failed is not asked again in the same search.
SearchRun run_search(const SearchRequest& request, const SearchSetup& setup = {});

} // namespace mavo::search
