#pragma once

#include "base/json_fwd.h"
#include "base/result.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The engines a search can ask, what one run of an engine ends in, and how that is reported.
namespace mavo::search {

/// The order is that of the name table, and of the list in messages.
enum class SearchEngine : uint8_t { Mojeek, Brave, Marginalia, Ddg, DdgLite, Searxng, Wiki };

inline constexpr std::array<std::string_view, 7> ENGINE_NAMES = {"mojeek",   "brave",   "marginalia", "ddg",
                                                                 "ddg-lite", "searxng", "wiki"};

/// The only form in which an engine is shown: in lists, messages, result rows and cache keys.
constexpr std::string_view engine_name(SearchEngine engine) {
    return ENGINE_NAMES[static_cast<size_t>(engine)];
}

/// Exactly one of the names, in its letter case, or none.
std::optional<SearchEngine> engine_from_name(std::string_view name);

/// A comma-separated list: pieces trimmed, empty ones skipped, later repeats dropped, at least one engine.
Result<std::vector<SearchEngine>> parse_search_engines(std::string_view text);

/// mojeek, brave, marginalia, wiki.
std::vector<SearchEngine> default_search_engines();

struct SearchResult {
    std::string title;
    std::string url;
    /// May be empty.
    std::string snippet;
    SearchEngine source = SearchEngine::Mojeek;

    bool operator==(const SearchResult&) const = default;
};

// The ways an engine run ends.
struct RateLimited {
    uint32_t retries = 0;
    std::optional<uint16_t> status;
};
struct BotChallenge {
    /// A fixed text naming the sign that was found.
    std::string marker;
};
/// Reported as "config_error", whatever the message tells of.
struct Failed {
    std::string message;
};
/// The engine could not be reached, or its answer could not be read.
struct TransportFailed {
    std::string message;
};
using EngineOutcome = std::variant<std::vector<SearchResult>, RateLimited, BotChallenge, Failed, TransportFailed>;

/// Whether the outcome is one of the failures, which put the engine in cooldown.
bool is_failure(const EngineOutcome& outcome);

/// The engines that have failed during one search, which it does not ask again. Any thread may use it.
class EngineCooldowns {
public:
    void mark(SearchEngine engine);
    bool contains(SearchEngine engine) const;

private:
    mutable std::mutex mutex_;
    uint8_t engines_ = 0;
};

/// What a search reports on its engines, each list in the order the outcomes were folded.
struct EngineReport {
    std::vector<std::string_view> engines_used;
    /// One name for each error object, in the same order.
    std::vector<std::string_view> blocked;
    std::vector<Json> errors;

    /// An error that no outcome carries, such as a missing setting. The engine does not enter the cooldown.
    void add_error(SearchEngine engine, std::string_view code, std::string message);
};

/// Folds one outcome into the report and the cooldowns, and gives the rows to merge: those of a `Rows` outcome, or
/// none.
std::vector<SearchResult> record_engine_outcome(EngineCooldowns& cooldowns, SearchEngine engine, EngineOutcome outcome,
                                                EngineReport& report);

/// The text by which two hits are the same page: host in lower case, path without one final "/", and the query.
/// Scheme, credentials, port and fragment do not count. A text that is no URL is trimmed and lower-cased.
std::string result_url_key(std::string_view url);

} // namespace mavo::search
