#pragma once

#include "base/json.h"
#include "base/url.h"
#include "html/document.h"
#include "net/fetch_engine.h"
#include "page/actions.h"
#include "page/inline_data.h"
#include "page/metadata.h"
#include "page/section_tree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The page model. Each extractor takes a parsed document and never fails, so a caller that wants one surface, such as
// `build_action_graph` or `visible_text`, can ask for that alone.
namespace mavo::page {

/// A link that exploration followed: the page that it led to, or else `error`.
struct LinkedPage {
    /// The link's ref on the page that holds it.
    std::string from_ref;
    /// After redirects, when the fetch succeeded.
    std::string url;
    std::optional<HtmlTree> tree;
    std::optional<PageMetadata> metadata;
    ActionList actions;
    Json inline_data = Json::object();
    std::vector<LinkedPage> linked_pages;
    std::optional<std::string> error;
};

struct AnalyzedPage {
    /// See `classify_fetch_failure`.
    std::optional<std::string> failure_class() const;

    /// As the caller asked for it.
    std::string input_url;
    /// After redirects.
    Url url;
    uint16_t http_status = 200;
    std::string html;
    /// The parse of `html`, which holds the nodes of `actions`. The other members outlive it, so it may be moved out.
    html::Document document;

    /// Whether the markup went on past `html::MARKUP_CAP`: `html` holds what came before, cut at a character, and the
    /// page is analysed from that.
    bool markup_cut = false;
    /// Whether the parse ended at `html::NODE_CAP`: the page is analysed from the nodes that came before.
    bool nodes_cut = false;
    /// Whether actions past `ACTION_CAP` were left out, and values of `inline_data` or `data_attrs` past
    /// `INLINE_DATA_CAP`. Whether sections were is `tree.cut`.
    bool actions_cut = false;
    bool inline_data_cut = false;

    /// See `visible_text`.
    std::string text;
    /// It holds the title and the description too.
    HtmlTree tree;
    PageMetadata metadata;
    ActionList actions;
    Json inline_data = Json::object();
    DataAttrs data_attrs;

    // Of the response, for a page that was fetched.
    std::vector<net::ResponseCookie> cookies;
    std::optional<std::string> content_type;

    // For the caller to set.
    std::vector<LinkedPage> linked_pages;
    std::optional<Json> plan;
    uint64_t seed = 0;
};

/// The visible text of a page, as `AnalyzedPage::text` has it, from the first `html::MARKUP_CAP` bytes of its markup.
/// `nodes_cut`, when given, tells whether the parse ended at `html::NODE_CAP`.
std::string html_to_text(std::string_view html, bool* nodes_cut = nullptr);
/// The action graph alone. Its entries' nodes are those of any parse of `html`.
ActionList actions_from_html(std::string_view html);

/// What of a page an analysis builds, as a set: a caller that prints one surface of a large page need not pay for the
/// others. The members of `AnalyzedPage` that it leaves out stay empty.
enum class Surfaces : uint8_t {
    Text = 1 << 0,
    Tree = 1 << 1,
    Metadata = 1 << 2,
    Actions = 1 << 3,
    /// `inline_data` and `data_attrs`.
    InlineData = 1 << 4,
    /// All but the inline data, which a page read after its scripts takes from the page as fetched.
    Live = Text | Tree | Metadata | Actions,
    All = Live | InlineData,
};

constexpr bool holds(Surfaces set, Surfaces one) {
    return (static_cast<uint8_t>(set) & static_cast<uint8_t>(one)) != 0;
}

/// Parses `html`, which is UTF-8, once and builds the surfaces from that.
AnalyzedPage analyze_page(std::string input_url, Url url, uint16_t http_status, std::string html,
                          Surfaces surfaces = Surfaces::All);

/// Reads the body as UTF-8 HTML, whatever its status, content type and charset.
AnalyzedPage analyze_page(std::string input_url, net::FetchedDocument fetched, Surfaces surfaces = Surfaces::All);

/// Fetches and analyses one page. An error status is still a page.
net::FetchResult<AnalyzedPage> open_page(const net::FetchEngine& fetcher, std::string_view url,
                                         net::DataUrls data_urls = net::DataUrls::Answered,
                                         Surfaces surfaces = Surfaces::All);

/// A page's final URL and its body read as UTF-8, for callers that parse it themselves.
struct FetchedPage {
    Url url;
    std::string html;
};

net::FetchResult<FetchedPage> fetch_only(const net::FetchEngine& fetcher, const Url& url);

/// The same as plans, receipts and the server do it: a data: URL is no page, and a failure is a message that starts
/// with "I/O error: ".
Result<AnalyzedPage> open_page_from_str(const net::FetchEngine& fetcher, std::string_view url);

} // namespace mavo::page
