#pragma once

#include "search/engine.h"
#include "search/setup.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rows each engine gave, kept for a few minutes in one small JSON file a question:
// {"stamped_at_unix":N,"rows":[{"title":…,"url":…,"snippet":…},…]}.
namespace mavo::search {

/// MAVO_SEARCH_CACHE_TTL in seconds, read anew each time: 300 when unset, 0 (no cache) when it is no plain number.
uint64_t search_cache_ttl();

class SearchCache {
public:
    SearchCache(std::string folder, std::shared_ptr<SearchClock> clock)
        : folder_(std::move(folder)), clock_(std::move(clock)) {}

    /// The file of one key: BLAKE3 of engine, query and page, each after the first preceded by a zero byte.
    std::string path(SearchEngine engine, std::string_view query, uint64_t page) const;

    /// The rows of a fresh record, or none. A file that is missing, stale or not a record is a miss, and stays.
    std::optional<std::vector<SearchResult>> load(SearchEngine engine, std::string_view query, uint64_t page) const;

    /// Replaces the record of the key. Readers see the old file or the new one whole; a failure is passed over.
    void store(SearchEngine engine, std::string_view query, uint64_t page, const std::vector<SearchResult>& rows) const;

private:
    std::string folder_;
    std::shared_ptr<SearchClock> clock_;
};

} // namespace mavo::search
