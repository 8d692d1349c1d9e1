#include "page/explore.h"

#include "base/ascii.h"
#include "base/memory_account.h"
#include "base/text.h"
#include "html/parser.h"

#include <deque>
#include <set>

namespace mavo::page {

namespace {

std::string no_markup_left() {
    return fmt::format("not read: the linked pages took all of their {} bytes of markup", LINKED_MARKUP_CAP);
}

std::string no_memory_left() {
    return fmt::format("not read: its page would take more than the {} bytes of memory left",
                       MemoryAccount::process().measure().room());
}

/// What a transfer may come to hold for a body it keeps, in multiples of what it keeps: the buffer doubles up to the
/// body, and what it leaves behind is not all reused at once.
constexpr size_t BODY_COST = 4;
/// What a linked page's analysis holds while it is made, in multiples of its markup, and what its record comes to hold
/// in the result that shows it, in multiples of the record's text, as the allocator maps them: the values, the text and
/// the copies of the output (a page of one paragraph of 32 MiB, its intro and its description, takes some 350 MiB
/// there).
constexpr size_t ANALYSIS_COST = 4;
constexpr size_t RECORD_COST = 6;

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

/// The text that a page's record holds, which its output copies: the outline's, and the names of its actions.
size_t record_text_size(const LinkedPage& page) {
    size_t size = page.url.size() + page.tree->title.size() + page.tree->description.value_or("").size();
    std::vector<const SectionNode*> sections{&page.tree->root};
    while (!sections.empty()) {
        const SectionNode& section = *sections.back();
        sections.pop_back();
        size += section.path.size() + section.heading.value_or("").size() + section.intro.size();
        for (const SectionNode& child : section.children)
            sections.push_back(&child);
    }
    for (const ActionEntry& action : page.actions)
        size += action.name.value_or("").size() + action.ref.size() + action.role.size() + action.tag.size();
    return size;
}

/// Fills in the page that a link led to from at most `markup_left` bytes of its markup, takes what it read from that,
/// and returns its URL. Its analysis is weighed before it is made, and its record, once made, beside `records`, the
/// text of the records kept so far, which this one then joins: a page without room for either is not read.
Result<Url> read_linked_page(LinkedPage& page, const net::HttpResult<>& response, size_t& markup_left,
                             size_t& records) {
    if (!response)
        return fail("{}: {}", response.error().in_body ? "body" : "http", response.error().message);
    if (markup_left == 0)
        return fail("{}", no_markup_left());
    Url url = TRY(with_prefix("bad redirected url: ", Url::parse(response->final_url)));
    // What lies past the cap is never read, so it is not decoded either.
    const size_t cap = std::min(html::MARKUP_CAP, markup_left);
    std::string asked = page.url;
    MemoryAccount& account = MemoryAccount::process();
    const auto analysis = account.reserve(ANALYSIS_COST * std::min(response->body.size(), cap) + RECORD_COST * records);
    if (!analysis)
        return fail("{}", no_memory_left());
    const std::string markup = decode_utf8_lossy(std::string_view(response->body).substr(0, cap + 1));
    const std::string_view read = truncate_utf8(markup, cap);
    {
        const html::Document document = html::parse_document(read);
        page.url = url.to_string();
        page.tree = build_section_tree(document, page.url);
        page.metadata = extract_metadata(document);
        page.actions = build_action_graph(document);
        page.inline_data = extract_inline_data(document);
    }
    // The analysis is held now, and the measure counts it; what is asked is whether the records still fit beside it.
    const size_t record = record_text_size(page);
    if (!account.reserve(RECORD_COST * (records + record))) {
        page = LinkedPage{.from_ref = std::move(page.from_ref), .url = std::move(asked)};
        return fail("{}", no_memory_left());
    }
    markup_left -= read.size();
    records += record;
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
        // Each body is weighed before it is asked for, at the most its transfer keeps, beside what the records of the
        // pages read so far are to hold in the result.
        MemoryAccount& account = MemoryAccount::process();
        std::vector<MemoryAccount::Reservation> bodies;
        if (auto records = account.reserve(RECORD_COST * records_))
            bodies.push_back(std::move(*records));
        std::vector<Visit> sent;
        std::vector<net::HttpRequest> requests;
        while (!queue_.empty() && sent.size() < BATCH_SIZE) {
            const Visit visit = queue_.front();
            queue_.pop_front();
            auto room = bodies.empty() ? std::nullopt : account.reserve(BODY_COST * client_.options().body_kept);
            if (!room) {
                visit.page->error = no_memory_left();
                continue;
            }
            bodies.push_back(std::move(*room));
            sent.push_back(visit);
            requests.push_back({.url = visit.page->url});
        }
        std::vector<net::HttpResult<>> responses = client_.send_all(requests);
        // The bodies are held now, and the measure counts them.
        bodies.clear();
        for (size_t index = 0; index < sent.size(); ++index) {
            const auto [page, remaining_depth] = sent[index];
            // Each body goes once its page is read, before the next one's analysis is weighed.
            const net::HttpResult<> response = std::move(responses[index]);
            if (const auto url = read_linked_page(*page, response, markup_left_, records_))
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
    /// The text of the records read so far.
    size_t records_ = 0;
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
