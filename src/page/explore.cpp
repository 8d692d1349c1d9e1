#include "page/explore.h"

#include "base/ascii.h"
#include "base/text.h"
#include "html/parser.h"

#include <deque>
#include <set>

namespace mavo::page {

namespace {

std::string no_markup_left() {
    return fmt::format("not read: the linked pages took all of their {} bytes of markup", LINKED_MARKUP_CAP);
}

/// Bounds the bodies that are held at once. Their pages are read one at a time, and only what the records keep of them
/// outlives that.
constexpr size_t BATCH_SIZE = 4;

/// Equal for URLs that name the same page: credentials, the fragment and an empty query make no difference.
std::string url_visit_key(const Url& url) {
    return fmt::format("{}{}?{}", url.origin(), url.path(), url.query().value_or(""));
}

struct Link {
    std::string from_ref;
    Url url;
};

/// The first `cap` links that lead to distinct other pages of the same origin.
std::vector<Link> select_links(const ActionList& actions, const Url& page_url, uint64_t cap) {
    std::vector<Link> links;
    const std::string origin = page_url.origin();
    std::set<std::string> seen{url_visit_key(page_url)};
    for (const ActionEntry& action : actions) {
        if (links.size() == cap)
            break;
        auto url = action.role == "link" ? link_navigation_target(action, page_url) : std::nullopt;
        if (!url || !url->is_http() || url->origin() != origin || !seen.insert(url_visit_key(*url)).second)
            continue;
        url->set_fragment(std::nullopt);
        links.push_back({action.ref, std::move(*url)});
    }
    return links;
}

/// Fills in the page that a link led to from at most `markup_left` bytes of its markup, takes what it read from that,
/// and returns its URL.
Result<Url> read_linked_page(LinkedPage& page, const net::HttpResult<>& response, size_t& markup_left) {
    if (!response)
        return fail("{}: {}", response.error().in_body ? "body" : "http", response.error().message);
    if (markup_left == 0)
        return fail("{}", no_markup_left());
    Url url = TRY(with_prefix("bad redirected url: ", Url::parse(response->final_url)));
    // What lies past the cap is never read, so it is not decoded either.
    const size_t cap = std::min(html::MARKUP_CAP, markup_left);
    const std::string markup = decode_utf8_lossy(std::string_view(response->body).substr(0, cap + 1));
    const std::string_view read = truncate_utf8(markup, cap);
    markup_left -= read.size();
    const html::Document document = html::parse_document(read);
    page.url = url.to_string();
    page.tree = build_section_tree(document, page.url);
    page.metadata = extract_metadata(document);
    page.actions = build_action_graph(document);
    page.inline_data = extract_inline_data(document);
    return url;
}

/// A client that ends each transfer once it holds more markup than a page is read from, which is all that
/// `read_linked_page` looks at: a batch of large pages holds that much each, not the body cap.
net::HttpClient markup_client(const net::HttpClient& client) {
    net::HttpOptions options = client.options();
    options.body_kept = std::min(options.body_cap, html::MARKUP_CAP + 1);
    return client.with_options(std::move(options));
}

/// A breadth-first walk over a site.
class Exploration {
public:
    Exploration(const net::HttpClient& client, const Url& start, uint64_t link_cap)
        : client_(markup_client(client)), link_cap_(std::min(link_cap, MAX_LINK_CAP)), visited_{url_visit_key(start)} {}

    /// Gives `pages` an entry for each link that is new, to be filled in by `fetch_batch`.
    void add_links(std::vector<LinkedPage>& pages, const ActionList& actions, const Url& page_url, unsigned depth) {
        if (depth == 0)
            return;
        for (const auto& [from_ref, url] : select_links(actions, page_url, link_cap_)) {
            if (!visited_.insert(url_visit_key(url)).second)
                continue;
            pages.push_back({.from_ref = from_ref, .url = url.to_string()});
            if (const auto allowed = net::check_parsed_url_private_network(url); !allowed)
                pages.back().error = allowed.error().message;
        }
        for (LinkedPage& page : pages) {
            if (!page.error)
                queue_.push_back({&page, depth - 1});
        }
    }

    bool done() const { return queue_.empty(); }

    void fetch_batch() {
        if (markup_left_ == 0) {
            for (const Visit& visit : queue_)
                visit.page->error = no_markup_left();
            queue_.clear();
            return;
        }
        std::vector<net::HttpRequest> requests;
        for (size_t i = 0; i < std::min(queue_.size(), BATCH_SIZE); ++i)
            requests.push_back({.url = queue_[i].page->url});
        for (const auto& response : client_.send_all(requests)) {
            const auto [page, remaining_depth] = queue_.front();
            queue_.pop_front();
            if (const auto url = read_linked_page(*page, response, markup_left_))
                add_links(page->linked_pages, page->actions, *url, remaining_depth);
            else
                page->error = url.error().message;
        }
    }

private:
    struct Visit {
        /// It stays where it is: a list of linked pages has its full size before any is queued.
        LinkedPage* page;
        unsigned remaining_depth;
    };

    net::HttpClient client_;
    uint64_t link_cap_;
    std::set<std::string> visited_;
    std::deque<Visit> queue_;
    size_t markup_left_ = LINKED_MARKUP_CAP;
};

} // namespace

std::vector<LinkedPage> explore_links(const net::FetchEngine& fetcher, const AnalyzedPage& page, ExploreLimits limits) {
    std::vector<LinkedPage> pages;
    Exploration exploration(fetcher.client(), page.url, limits.link_cap);
    exploration.add_links(pages, page.actions, page.url, limits.depth);
    while (!exploration.done())
        exploration.fetch_batch();
    return pages;
}

std::optional<Url> link_navigation_target(const ActionEntry& link, const Url& page_url) {
    const std::string_view href = link.attr("href").value_or("");
    const auto starts_href = [&](std::string_view prefix) { return starts_with_ignoring_ascii_case(href, prefix); };
    constexpr std::string_view NO_PAGE[] = {"#", "javascript:", "mailto:", "tel:", "data:"};
    if (href.empty() || std::ranges::any_of(NO_PAGE, starts_href))
        return std::nullopt;
    auto url = page_url.join(href);
    return url ? std::optional(std::move(*url)) : std::nullopt;
}

} // namespace mavo::page
