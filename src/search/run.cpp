/*
 * Runs one search, from a list of engines to one JSON answer. run_search groups the list by engine
 * and starts a thread for each distinct engine, which works through the places that engine holds
 * and leaves its outcome in the slot of the same index. HTML pages, Marginalia and SearXNG answers
 * go through the cache, the wiki summary does not. The threads share the HTTP client with its
 * cooldowns, but write to different slots. The slots are then folded in list order, so the order
 * in which engines finish does not decide the order of the output.
 */
#include "search/run.h"

#include "base/environment.h"
#include "base/json.h"
#include "base/percent_encoding.h"
#include "base/text.h"
#include "base/thread.h"
#include "search/cache.h"
#include "search/http.h"
#include "search/parse.h"
#include "search/records.h"

#include <map>
#include <set>

namespace mavo::search {

namespace {

// The most pages one pass over an HTML engine may read; Brave gets a single page.
constexpr size_t HTML_ENGINE_PAGES = 4;
constexpr std::string_view NO_SEARX_URL = "no --searx-url / MAVO_SEARX_URL set";

/// An engine left out because it failed earlier in the same search.
struct Skipped {};
// Not a failure to ask_in_turn, so a second searxng place adds its note and its error again.
struct NoSearxUrl {};
/// What the encyclopedia said, or null.
struct WikiAnswer {
    Json knowledge;
};
// Covers a failed request, an unexpected status and an unreadable body alike; run_search reports
// all of them as transport_error.
struct WikiFailure {
    std::string message;
};
using Slot = std::variant<Skipped, NoSearxUrl, EngineOutcome, WikiAnswer, WikiFailure>;

// Borrowed by the engine threads, so what it refers to must outlive them: run_search holds the
// client and the cache in its own frame, above the threads.
struct Context {
    SearchHttp& http;
    const SearchCache& cache;
    const SearchRequest& request;
};

/// A query becomes one path segment; "." and ".." cannot, and make no request.
std::optional<std::string> path_segment(std::string_view query) {
    // Encoding would not help here: the dot is in the set of characters left as they are, and URL
    // rules read these two segments as the current and the parent folder.
    if (query == "." || query == "..")
        return std::nullopt;
    return percent_encode(query, "-._~");
}

// Starts from the browser headers for the host, keeps two of them and adds its own Accept, so that
// the profile's Accept does not go out beside it.
net::HttpRequest json_request(std::string url, const std::string& host) {
    net::HeaderPairs headers = browser_profile_headers(host);
    std::erase_if(headers,
                  [](const auto& header) { return header.first != "User-Agent" && header.first != "Accept-Language"; });
    headers.emplace_back("Accept", "application/json");
    return {.url = std::move(url), .headers = std::move(headers)};
}

// Applied after the cache, which holds the uncut list: with 40 rows stored, a search with limit 5
// gets 5 and a later one with limit 30 still gets 30.
std::vector<SearchResult> cut(std::vector<SearchResult> rows, size_t limit) {
    if (rows.size() > limit)
        rows.resize(limit);
    return rows;
}

// Reads pages until the limit is reached, a page is empty, a page fails or the page count runs
// out. A failure is returned just when no row has been gathered; after that it ends the loop and
// the rows so far count as a success. With limit 30 and 10 new rows a page, three pages are read.
EngineOutcome search_html_engine(const Context& context, SearchEngine engine) {
    const std::string& query = context.request.query;
    const size_t limit = context.request.limit;
    const size_t pages = engine == SearchEngine::Brave ? 1 : HTML_ENGINE_PAGES;
    std::vector<SearchResult> rows;
    std::set<std::string> seen;
    for (uint64_t page = 0; page < pages && rows.size() < limit; ++page) {
        auto page_rows = context.cache.load(engine, query, page);
        if (!page_rows) {
            auto fetched = fetch_page_for(context.http, engine, query, page);
            if (!fetched) {
                if (rows.empty())
                    return TransportFailed{std::move(fetched.error().message)};
                break;
            }
            EngineOutcome outcome = classify_engine_page(engine, fetched->status, fetched->body);
            if (is_failure(outcome)) {
                if (rows.empty())
                    return outcome;
                break;
            }
            // Past the failure check the outcome must hold rows, since std::get throws on any
            // other alternative.
            page_rows = std::move(std::get<std::vector<SearchResult>>(outcome));
            // Stored whole, before duplicates and surplus rows are dropped, and before the loop
            // below moves the rows out.
            context.cache.store(engine, query, page, *page_rows);
        }
        // An empty page is taken as the end of the results; a page holding nothing but duplicates
        // is not, and the next one is read.
        if (page_rows->empty())
            break;
        for (SearchResult& row : *page_rows) {
            if (rows.size() >= limit)
                break;
            if (seen.insert(result_url_key(row.url)).second)
                rows.push_back(std::move(row));
        }
    }
    return rows;
}

// The request always asks for 100 rows, the highest limit a search may have, so one cached answer
// under page 0 serves every limit. A query that cannot be a path segment gives an empty success,
// which starts no cooldown.
EngineOutcome search_marginalia(const Context& context) {
    const std::string& query = context.request.query;
    if (auto cached = context.cache.load(SearchEngine::Marginalia, query, 0))
        return cut(std::move(*cached), context.request.limit);
    const auto segment = path_segment(query);
    if (!segment)
        return std::vector<SearchResult>();
    const std::string& base = context.http.hosts().marginalia;
    const std::string host = host_of(base);
    const std::string url = base + "/public/search/" + *segment + "?count=100";
    auto response = send_with_retry(context.http, host, "marginalia", [&] { return json_request(url, host); });
    if (!response)
        return Failed{std::move(response.error().message)};
    if (response->status != 200)
        return Failed{fmt::format("marginalia HTTP {}", response->status)};
    const auto answer = decode_marginalia_response(response->body);
    if (!answer)
        return Failed{"marginalia JSON parse failed: " + answer.error().message};
    std::vector<SearchResult> rows = marginalia_rows(answer->results);
    context.cache.store(SearchEngine::Marginalia, query, 0, rows);
    return cut(std::move(rows), context.request.limit);
}

EngineOutcome search_searxng(const Context& context, std::string_view base) {
    const std::string key = std::string(base) + '\0' + context.request.query;
    if (auto cached = context.cache.load(SearchEngine::Searxng, key, 0))
        return cut(std::move(*cached), context.request.limit);
    std::string_view root = base;
    if (root.ends_with('/'))
        root.remove_suffix(1);
    const std::string host = host_of(base);
    const std::string url = fmt::format("{}/search?{}", root,
                                        serialize_form_urlencoded({{"q", context.request.query}, {"format", "json"}}));
    auto response = send_with_retry(context.http, host, "searxng", [&] { return json_request(url, host); });
    if (!response)
        return Failed{std::move(response.error().message)};
    if (response->status == 403)
        return Failed{
            fmt::format("searxng instance refused the request (HTTP {}) — check instance ACL", response->status)};
    if (response->status != 200)
        return Failed{fmt::format("searxng HTTP {}", response->status)};
    const auto answer = decode_searx_response(response->body);
    if (!answer)
        return Failed{"searxng returned non-JSON for format=json — enable the JSON output format on the instance "
                      "(most public instances disable it)"};
    std::vector<SearchResult> rows = searx_rows(answer->results);
    context.cache.store(SearchEngine::Searxng, key, 0, rows);
    return cut(std::move(rows), context.request.limit);
}

// Looks the query up as a page title, so "Alan Turing" asks for "Alan_Turing". A missing page, a
// list of meanings or a blank extract is an answer with null knowledge, not a failure, and the
// engine still counts as used.
Slot search_wiki(const Context& context) {
    std::string title = replace_all(context.request.query, " ", "_");
    const auto segment = path_segment(title);
    if (!segment)
        return WikiAnswer{};
    const std::string& base = context.http.hosts().wikipedia;
    const std::string host = host_of(base);
    const std::string url = base + "/api/rest_v1/page/summary/" + *segment;
    auto response = send_with_retry(context.http, host, "wiki", [&] { return json_request(url, host); });
    if (!response)
        return WikiFailure{std::move(response.error().message)};
    if (response->status == 404)
        return WikiAnswer{};
    if (response->status != 200)
        return WikiFailure{fmt::format("wikipedia HTTP {} {}", response->status, net::reason_phrase(response->status))};
    const auto summary = decode_wiki_summary(response->body);
    if (!summary)
        return WikiFailure{"wikipedia JSON parse failed: " + summary.error().message};
    if (summary->type == "disambiguation" || trim(summary->extract.value_or("")).empty())
        return WikiAnswer{};
    // The extract can be dereferenced because the blank test above has already returned for a
    // missing one. It is passed on untrimmed, while a missing title or address becomes an empty
    // string.
    return WikiAnswer{Json{{"extract", *summary->extract},
                           {"title", summary->title.value_or("")},
                           {"url", summary->desktop_url.value_or("")}}};
}

// Picks the search function by engine. An enumerator without a case of its own is treated as an
// HTML engine, so a new JSON engine needs its case here.
Slot ask(const Context& context, SearchEngine engine) {
    switch (engine) {
    case SearchEngine::Wiki: return search_wiki(context);
    case SearchEngine::Marginalia: return search_marginalia(context);
    case SearchEngine::Searxng: {
        const auto& url = context.request.searx_url;
        // The trimmed view points into the request's own string, which outlives the call.
        const std::string_view base = url ? trim(*url) : std::string_view();
        if (base.empty())
            return NoSearxUrl{};
        return search_searxng(context, base);
    }
    default: return search_html_engine(context, engine);
    }
}

/// Asks one engine for each of its places in the list, in order, leaving it out once it has failed.
void ask_in_turn(const Context& context, SearchEngine engine, const std::vector<size_t>& places,
                 std::vector<Slot>& slots) {
    for (const size_t place : places) {
        // The slot keeps its default value, Skipped, and so adds nothing to the output.
        if (context.http.cooldowns().contains(engine))
            continue;
        // No lock is needed: each index belongs to one engine and so to one thread, and the vector
        // is not resized while threads run.
        slots[place] = ask(context, engine);
        if (const auto* outcome = std::get_if<EngineOutcome>(&slots[place]); outcome && is_failure(*outcome))
            context.http.cooldowns().mark(engine);
    }
}

/// The first row of each list, then the second of each, and so on, without a page twice.
Json merge_rows(const std::vector<std::vector<SearchResult>>& lists, size_t limit) {
    // Lists [a1, a2] and [b1] with limit 3 give a1, b1, a2. When two engines found the same page,
    // the row met first keeps its title, snippet and source, and the other is passed over without
    // using up a rank.
    Json results = Json::array();
    std::set<std::string> seen;
    for (size_t position = 0; results.size() < limit; ++position) {
        // Stays false once every list is shorter than the position, which ends the loop when there
        // are too few rows to reach the limit.
        bool any = false;
        for (const auto& rows : lists) {
            if (position >= rows.size())
                continue;
            any = true;
            const SearchResult& row = rows[position];
            if (results.size() < limit && seen.insert(result_url_key(row.url)).second)
                results.push_back({{"rank", results.size() + 1},
                                   {"title", row.title},
                                   {"url", row.url},
                                   {"snippet", row.snippet},
                                   {"source", engine_name(row.source)}});
        }
        if (!any)
            break;
    }
    return results;
}

} // namespace

// The value is returned with any surrounding blanks, which ask trims. run_search does not call
// this: the address has to arrive in the request.
std::optional<std::string> searx_url_from_environment() {
    auto value = environment_variable("MAVO_SEARX_URL");
    if (!value || !is_valid_utf8(*value) || trim(*value).empty())
        return std::nullopt;
    return value;
}

SearchRun run_search(const SearchRequest& request, const SearchSetup& setup) {
    SearchHttp http(setup, request.timeout_ms);
    const SearchCache cache(setup.cache_folder, setup.clock);
    const Context context{http, cache, request};

    // The engines Brave, Wiki, Brave give Brave the places 0 and 2 and Wiki the place 1. Keeping
    // repeats on one thread lets the second ask see the cooldown left by the first.
    std::map<SearchEngine, std::vector<size_t>> places;
    for (size_t place = 0; place < request.engines.size(); ++place)
        places[request.engines[place]].push_back(place);
    // Sized before any thread starts; each slot begins as Skipped, the variant's first
    // alternative.
    std::vector<Slot> slots(request.engines.size());
    {
        // Declared in a block of its own so that the threads' objects are gone before the slots
        // are read, and after the map and slots that the work refers to.
        std::vector<Thread> threads;
        for (const auto& place : places) {
            const SearchEngine engine = place.first;
            auto work = [&context, engine, &place, &slots] { ask_in_turn(context, engine, place.second, slots); };
            // Where no thread can be started, the work runs here instead, so the search is slower
            // but still complete.
            if (auto thread = Thread::start(fmt::format("mavo-{}", engine_name(engine)), work))
                threads.push_back(std::move(*thread));
            else
                work();
        }
    }

    // Separate from the cooldowns in the HTTP client, which the threads changed in whatever order
    // they ran; this one is passed along in list order.
    EngineCooldowns cooldowns;
    EngineReport report;
    SearchRun run;
    Json knowledge;
    std::vector<std::vector<SearchResult>> lists;
    for (size_t place = 0; place < slots.size(); ++place) {
        const SearchEngine engine = request.engines[place];
        // Skipped matches none of the branches and is dropped in silence.
        std::visit(
            [&]<class T>(T& slot) {
                if constexpr (std::is_same_v<T, NoSearxUrl>) {
                    run.notes.push_back("searxng engine requested but no --searx-url / MAVO_SEARX_URL set; skipping");
                    report.add_error(engine, "config_error", std::string(NO_SEARX_URL));
                } else if constexpr (std::is_same_v<T, EngineOutcome>) {
                    lists.push_back(record_engine_outcome(cooldowns, engine, std::move(slot), report));
                } else if constexpr (std::is_same_v<T, WikiAnswer>) {
                    report.engines_used.push_back(engine_name(engine));
                    // The first answer that holds something wins; a null one leaves room for a
                    // later place.
                    if (knowledge.is_null())
                        knowledge = std::move(slot.knowledge);
                } else if constexpr (std::is_same_v<T, WikiFailure>) {
                    report.add_error(engine, "transport_error", std::move(slot.message));
                }
            },
            slots[place]);
    }

    run.output = {
        {"query", request.query},
        {"engines_used", report.engines_used},
        {"results", merge_rows(lists, request.limit)},
        {"knowledge", std::move(knowledge)},
        {"errors", std::move(report.errors)},
        {"blocked", report.blocked.empty() ? Json() : Json(report.blocked)},
    };
    return run;
}

} // namespace mavo::search
