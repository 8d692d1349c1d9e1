/*
 * Turns the body of a results page into rows, and a whole page with its status into an outcome.
 * `classify_engine_page` settles the throttling statuses first, then runs the engine's parser, and
 * looks for signs of a wall only if no row came out. The four parsers work alike: select the hits,
 * resolve each link, read title and snippet, and pass them to `append_row`. Their selectors are
 * function-local statics, built once on first use and then shared by all calls.
 */
#include "search/parse.h"

#include "base/percent_encoding.h"
#include "base/text.h"
#include "base/url.h"
#include "html/parser.h"
#include "html/selector.h"
#include "page/failure_class.h"
#include "page/text.h"
#include "search/http.h"
#include "search/setup.h"

namespace mavo::search {

namespace {

using html::Document;
using html::NodeId;
using html::Selector;

std::string text_of(const Document& document, NodeId node) {
    return page::normalize_whitespace(document.text_content(node));
}

/// DuckDuckGo's own tracking links, which stand among the hits.
bool is_engine_link(std::string_view url) {
    // Applied to the resolved URL, so a redirect whose target is itself a tracking link is dropped
    // too. The path must follow the host directly, which keeps longer host names that merely begin
    // the same way from matching.
    for (std::string_view scheme : {"https://", "http://"}) {
        if (url.starts_with(scheme) && url.substr(scheme.size()).starts_with(DDG_SITE_HOST) &&
            url.substr(scheme.size() + DDG_SITE_HOST.size()).starts_with("/y.js?"))
            return true;
    }
    return false;
}

/// Brave and Mojeek link straight to their hits; a link that is not http(s) is no hit.
std::optional<std::string> direct_link(const Document& document, NodeId anchor) {
    // Accepts `NO_NODE`, so callers can pass the result of a search unchecked. A returned URL
    // therefore also proves that the anchor exists, and they may read its text.
    if (anchor == html::NO_NODE)
        return std::nullopt;
    const auto href = document.attribute(anchor, "href");
    if (!href)
        return std::nullopt;
    const std::string_view url = trim(*href);
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return std::nullopt;
    return std::string(url);
}

void append_row(std::vector<SearchResult>& rows, std::string title, std::string url, std::string snippet,
                SearchEngine source) {
    // The one place where the rule on rows is enforced: without a title or a URL the hit is
    // dropped, while an empty snippet is kept.
    if (!title.empty() && !url.empty())
        rows.push_back({std::move(title), std::move(url), std::move(snippet), source});
}

} // namespace

std::optional<std::string> resolve_ddg_result_url(std::string_view href) {
    const std::string_view trimmed = trim(href);
    if (trimmed.empty())
        return std::nullopt;
    std::string candidate;
    // The double slash has to be tested first, since such a link also starts with a single one. It
    // takes https as its scheme; a link with one slash only leads to the engine's own site.
    if (trimmed.starts_with("//"))
        candidate = "https://" + std::string(trimmed.substr(2));
    else if (trimmed.starts_with('/'))
        return std::nullopt;
    else
        candidate = trimmed;

    const auto url = Url::parse(candidate);
    if (!url)
        return std::nullopt;
    if (url->host() == DDG_SITE_HOST && (url->path() == "/l/" || url->path() == "/l")) {
        const auto query = url->query();
        if (!query)
            return std::nullopt;
        // The first `uddg` wins and is returned decoded but not parsed again: `uddg=a%2Fb` gives
        // "a/b". A redirect link without it gives none instead of the redirect's own address.
        for (const auto& [name, value] : parse_form_urlencoded(*query)) {
            if (name == "uddg")
                return value;
        }
        return std::nullopt;
    }
    return url->to_string();
}

// Selects the link and snippet inside each result block, so a hit without a snippet cannot borrow
// that of its neighbour.
std::vector<SearchResult> parse_ddg_html(std::string_view body) {
    static const Selector block = Selector::literal(".result");
    static const Selector title_link = Selector::literal("a.result__a");
    static const Selector snippet_of = Selector::literal(".result__snippet");
    const Document document = html::parse_document(body);
    std::vector<SearchResult> rows;
    for (const NodeId result : block.all(document)) {
        const NodeId anchor = title_link.first(document, result);
        if (anchor == html::NO_NODE)
            continue;
        std::string title = text_of(document, anchor);
        const auto href = document.attribute(anchor, "href");
        if (!href)
            continue;
        auto url = resolve_ddg_result_url(*href);
        if (!url || is_engine_link(*url))
            continue;
        const NodeId snippet = snippet_of.first(document, result);
        append_row(rows, std::move(title), std::move(*url), snippet == html::NO_NODE ? "" : text_of(document, snippet),
                   SearchEngine::Ddg);
    }
    return rows;
}

std::vector<SearchResult> parse_ddg_lite(std::string_view body) {
    static const Selector result_link = Selector::literal("a.result-link");
    static const Selector snippet_cell = Selector::literal("td.result-snippet");
    const Document document = html::parse_document(body);
    std::vector<std::string> snippets;
    // Links and snippets are not looked up under a common element here, so they are paired by
    // position. All cells are kept, even empty ones, to hold the positions.
    for (const NodeId cell : snippet_cell.all(document))
        snippets.push_back(text_of(document, cell));

    std::vector<SearchResult> rows;
    const std::vector<NodeId> anchors = result_link.all(document);
    // `index` counts skipped links too. If the second of three links is a tracking link, the third
    // still takes `snippets[2]`; an index over accepted rows would give it the wrong text. Links
    // beyond the last cell get an empty snippet.
    for (size_t index = 0; index < anchors.size(); ++index) {
        const auto href = document.attribute(anchors[index], "href");
        if (!href)
            continue;
        auto url = resolve_ddg_result_url(*href);
        if (!url || is_engine_link(*url))
            continue;
        append_row(rows, text_of(document, anchors[index]), std::move(*url),
                   index < snippets.size() ? snippets[index] : "", SearchEngine::DdgLite);
    }
    return rows;
}

std::vector<SearchResult> parse_mojeek(std::string_view body) {
    static const Selector block = Selector::literal("ul.results-standard > li");
    static const Selector title_link = Selector::literal("a.title");
    static const Selector heading_link = Selector::literal("h2 a");
    static const Selector snippet_of = Selector::literal("p.s");
    const Document document = html::parse_document(body);
    std::vector<SearchResult> rows;
    for (const NodeId result : block.all(document)) {
        NodeId anchor = title_link.first(document, result);
        // The heading's link is only a fallback. If that is missing as well, `direct_link` gets
        // `NO_NODE` and the block is skipped.
        if (anchor == html::NO_NODE)
            anchor = heading_link.first(document, result);
        auto url = direct_link(document, anchor);
        if (!url)
            continue;
        const NodeId snippet = snippet_of.first(document, result);
        append_row(rows, text_of(document, anchor), std::move(*url),
                   snippet == html::NO_NODE ? "" : text_of(document, snippet), SearchEngine::Mojeek);
    }
    return rows;
}

std::vector<SearchResult> parse_brave(std::string_view body) {
    static const Selector block = Selector::literal("div.snippet[data-type=\"web\"]");
    static const Selector link = Selector::literal("a[href]");
    static const Selector title_of = Selector::literal(".title");
    static const Selector snippet_of = Selector::literal(".snippet-description, .generic-snippet .content");
    const Document document = html::parse_document(body);
    std::vector<SearchResult> rows;
    for (const NodeId result : block.all(document)) {
        // Only the first link of a block is considered: if it is not http(s), the block is skipped
        // and no later link is tried.
        const NodeId anchor = link.first(document, result);
        auto url = direct_link(document, anchor);
        if (!url)
            continue;
        const NodeId title = title_of.first(document, result);
        std::string title_text = title == html::NO_NODE ? "" : text_of(document, title);
        // Covers both a missing title element and one without text; the whole text of the link
        // then serves, and the row is dropped only if that is empty too.
        if (title_text.empty())
            title_text = text_of(document, anchor);
        const NodeId snippet = snippet_of.first(document, result);
        append_row(rows, std::move(title_text), std::move(*url),
                   snippet == html::NO_NODE ? "" : text_of(document, snippet), SearchEngine::Brave);
    }
    return rows;
}

EngineOutcome classify_engine_page(SearchEngine engine, uint16_t status, std::string_view body) {
    // Comes before any parsing because the client skips the body for the statuses it retries, so
    // there may be nothing to read.
    if (is_throttle_status(status))
        return RateLimited{3, status};
    if (status == 403)
        return RateLimited{0, status};
    const bool ddg = engine == SearchEngine::Ddg || engine == SearchEngine::DdgLite;
    if (ddg && status == 202)
        return RateLimited{3, status};

    std::vector<SearchResult> rows;
    switch (engine) {
    case SearchEngine::Ddg: rows = parse_ddg_html(body); break;
    case SearchEngine::DdgLite: rows = parse_ddg_lite(body); break;
    case SearchEngine::Mojeek: rows = parse_mojeek(body); break;
    case SearchEngine::Brave: rows = parse_brave(body); break;
    // Other engines have no parser here and go on with no rows.
    default: break;
    }
    if (!rows.empty())
        return rows;

    if (ddg) {
        // These fixed texts are tried before the general check, so that the outcome names the
        // exact sign. The match is case-sensitive.
        for (std::string_view marker : {"DDG.deep.anomalyDetectionBlock", "window.execDeep", "not a Robot"}) {
            if (body.contains(marker))
                return BotChallenge{std::string(marker)};
        }
    }
    if (page::looks_like_bot_challenge(body))
        return BotChallenge{"waf_challenge"};
    // Reached only without rows and without a sign of a wall: a 404 with hits still gives its
    // rows, and an empty one gives "mojeek HTTP 404".
    if (status < 200 || status > 299)
        return Failed{fmt::format("{} HTTP {}", engine_name(engine), status)};
    // An empty list is a success: the engine answered and had no hits.
    return rows;
}

} // namespace mavo::search
