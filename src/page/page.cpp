#include "page/page.h"

#include "base/text.h"
#include "html/parser.h"
#include "html/serializer.h"
#include "page/failure_class.h"
#include "page/page_room.h"
#include "page/text.h"

namespace mavo::page {

std::optional<std::string> AnalyzedPage::failure_class() const {
    return classify_fetch_failure(http_status, html, content_type);
}

namespace {

std::string read_as_utf8(std::string body) {
    return is_valid_utf8(body) ? std::move(body) : decode_utf8_lossy(body);
}

} // namespace

std::string html_to_text(std::string_view html, bool* nodes_cut) {
    // Where the thread's page has a room, the parse and the text draw as they grow, and what is left of them is weighed
    // by the measure once the parse is gone.
    PageRoom* const room = PageRoom::here();
    std::string text = visible_text(html::parse_document(truncate_utf8(html, html::MARKUP_CAP), nodes_cut, room), room);
    if (room)
        room->settle();
    return text;
}

ActionList actions_from_html(std::string_view html) {
    return build_action_graph(html::parse_document(html));
}

AnalyzedPage analyze_page(std::string input_url, Url url, uint16_t http_status, std::string html, Surfaces surfaces) {
    // Where the thread's page has a room, all that the analysis takes is drawn as it grows.
    PageRoom* const room = PageRoom::here();
    if (room)
        room->about(html.size());
    html::Keeper* const keeper = room;
    const bool markup_cut = html.size() > html::MARKUP_CAP;
    if (markup_cut) {
        html.resize(truncate_utf8(html, html::MARKUP_CAP).size());
        // A body may have been given room for far more.
        if (keeper)
            keeper->reserve(html.size());
        html.shrink_to_fit();
    }
    bool nodes_cut = false;
    html::Document document = html::parse_document(html, &nodes_cut, keeper);
    AnalyzedPage page{std::move(input_url), std::move(url), http_status, std::move(html), std::move(document)};
    page.markup_cut = markup_cut;
    page.nodes_cut = nodes_cut;
    if (holds(surfaces, Surfaces::Text))
        page.text = visible_text(page.document, keeper);
    if (holds(surfaces, Surfaces::Tree))
        page.tree = build_section_tree(page.document, page.url.to_string(), keeper);
    if (holds(surfaces, Surfaces::Metadata))
        page.metadata = extract_metadata(page.document);
    if (holds(surfaces, Surfaces::Actions))
        page.actions = build_action_graph(page.document, &page.actions_cut, keeper);
    if (holds(surfaces, Surfaces::InlineData)) {
        page.inline_data = extract_inline_data(page.document, &page.inline_data_cut);
        page.data_attrs = extract_data_attrs(page.document, &page.inline_data_cut);
    }
    page.document.set_keeper(nullptr);
    if (room)
        room->settle();
    return page;
}

AnalyzedPage analyze_page(std::string input_url, net::FetchedDocument fetched, Surfaces surfaces) {
    // What lies past the cap is never read, so it is not decoded either; one byte more tells that there was more.
    if (fetched.body.size() > html::MARKUP_CAP)
        fetched.body.resize(html::MARKUP_CAP + 1);
    std::string html = read_as_utf8(std::move(fetched.body));
    AnalyzedPage page =
        analyze_page(std::move(input_url), std::move(fetched.final_url), fetched.status, std::move(html), surfaces);
    page.cookies = std::move(fetched.set_cookies);
    page.content_type = net::find_content_type(fetched.headers);
    return page;
}

net::FetchResult<AnalyzedPage> open_page(const net::FetchEngine& fetcher, std::string_view url, net::DataUrls data_urls,
                                         Surfaces surfaces) {
    const Url parsed = TRY(net::parse_fetch_url(url));
    net::FetchedDocument fetched = TRY(fetcher.fetch(parsed, data_urls));
    return analyze_page(std::string(url), std::move(fetched), surfaces);
}

net::FetchResult<FetchedPage> fetch_only(const net::FetchEngine& fetcher, const Url& url) {
    net::FetchedDocument fetched = TRY(fetcher.fetch(url));
    return FetchedPage{std::move(fetched.final_url), read_as_utf8(std::move(fetched.body))};
}

Result<AnalyzedPage> open_page_from_str(const net::FetchEngine& fetcher, std::string_view url) {
    auto page = open_page(fetcher, url, net::DataUrls::Refused);
    if (!page)
        return std::unexpected(net::fetch_error_into_message(page.error()));
    return std::move(*page);
}

} // namespace mavo::page
