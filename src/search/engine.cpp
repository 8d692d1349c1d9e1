/*
 * Reads engine names into lists of engines, and sorts the outcome of one engine's search into rows
 * or an error. `record_engine_outcome` hands rows back to its caller; for a failure it fills the
 * report and marks the engine in the cooldowns, which a mutex guards. The key for result URLs
 * stands apart from this and uses no shared state.
 */
#include "search/engine.h"

#include "base/json.h"
#include "base/text.h"
#include "base/url.h"

#include <algorithm>

namespace mavo::search {

// The index in `ENGINE_NAMES` is taken as the enumerator's value, so the names must stand in the
// order of the enumerators. The match is exact, letter case included.
std::optional<SearchEngine> engine_from_name(std::string_view name) {
    for (size_t index = 0; index < ENGINE_NAMES.size(); ++index) {
        if (ENGINE_NAMES[index] == name)
            return static_cast<SearchEngine>(index);
    }
    return std::nullopt;
}

Result<std::vector<SearchEngine>> parse_search_engines(std::string_view text) {
    std::vector<SearchEngine> engines;
    for (std::string_view piece : split(text, ',')) {
        const std::string_view name = trim(piece);
        // Empty pieces are skipped, so "brave,,brave" gives one engine, and "," gives none and
        // fails at the check after the loop.
        if (name.empty())
            continue;
        const auto engine = engine_from_name(name);
        if (!engine)
            return fail("unknown engine `{}` — supported: {}", name, join(ENGINE_NAMES, ", "));
        // A repeated engine keeps its first place in the list.
        if (std::find(engines.begin(), engines.end(), *engine) == engines.end())
            engines.push_back(*engine);
    }
    if (engines.empty())
        return fail("--engines must list at least one engine");
    return engines;
}

std::vector<SearchEngine> default_search_engines() {
    return {SearchEngine::Mojeek, SearchEngine::Brave, SearchEngine::Marginalia, SearchEngine::Wiki};
}

bool is_failure(const EngineOutcome& outcome) {
    return !std::holds_alternative<std::vector<SearchResult>>(outcome);
}

void EngineCooldowns::mark(SearchEngine engine) {
    const std::lock_guard lock(mutex_);
    // Each engine has the bit of its enumerator's value: value 2 sets 1 << 2 = 4. The cast keeps
    // eight bits, so an enumerator of 8 or more would leave no mark.
    engines_ |= uint8_t(1u << static_cast<unsigned>(engine));
}

bool EngineCooldowns::contains(SearchEngine engine) const {
    const std::lock_guard lock(mutex_);
    return (engines_ >> static_cast<unsigned>(engine)) & 1u;
}

// The new entry is the last of `errors`, which lets `record_engine_outcome` add further fields
// through `back()` right after the call.
void EngineReport::add_error(SearchEngine engine, std::string_view code, std::string message) {
    errors.push_back({{"engine", engine_name(engine)}, {"code", code}, {"message", std::move(message)}});
    blocked.push_back(engine_name(engine));
}

std::vector<SearchResult> record_engine_outcome(EngineCooldowns& cooldowns, SearchEngine engine, EngineOutcome outcome,
                                                EngineReport& report) {
    if (auto* rows = std::get_if<std::vector<SearchResult>>(&outcome)) {
        report.engines_used.push_back(engine_name(engine));
        return std::move(*rows);
    }
    if (const auto* limited = std::get_if<RateLimited>(&outcome)) {
        if (limited->status) {
            report.add_error(
                engine, "rate_limited",
                fmt::format("rate limited (HTTP {}) after {} retries", *limited->status, limited->retries));
            report.errors.back()["http_status"] = *limited->status;
        } else {
            report.add_error(engine, "rate_limited", fmt::format("rate limited after {} retries", limited->retries));
        }
    } else if (const auto* challenge = std::get_if<BotChallenge>(&outcome)) {
        report.add_error(engine, "bot_challenge", fmt::format("bot challenge detected ({})", challenge->marker));
        report.errors.back()["marker"] = challenge->marker;
    } else if (auto* failed = std::get_if<Failed>(&outcome)) {
        report.add_error(engine, "config_error", std::move(failed->message));
    } else {
        // What is left must be `TransportFailed`; a new kind of outcome needs its own branch
        // above, or `std::get` throws here.
        report.add_error(engine, "transport_error", std::move(std::get<TransportFailed>(outcome).message));
    }
    // Only failures get here, and each kind of them marks the engine. Success returned earlier and
    // does not clear a mark.
    cooldowns.mark(engine);
    return {};
}

// The key leaves out the scheme and the fragment, so results that differ only in those share a
// key. Host letters are lowered, while path and query keep their case. Text that does not parse as
// a URL is its own key, trimmed and in lower case.
std::string result_url_key(std::string_view text) {
    const auto url = Url::parse(text);
    if (!url)
        return lowercase(trim(text));
    std::string key = lowercase(url->host());
    std::string_view path = url->path();
    // One slash at the end is dropped, so "/docs/" and "/docs" match; the size check keeps the
    // root path "/".
    if (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    key += path;
    if (const auto query = url->query())
        key.append("?").append(*query);
    return key;
}

} // namespace mavo::search
