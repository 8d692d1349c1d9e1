/*
 * Turns a locator into one action entry, loads the page into a script engine and returns both as a
 * target; it also follows links and writes what a page became into a result object. On the static
 * path the locator is resolved against the page already analyzed, and only then is the page
 * fetched again and loaded. On the hydrated path the stored markup is loaded first, and the
 * locator is resolved against what the scripts left. Both paths end in the same step, which moves
 * the engine into the target. The two functions that fill a result leave a value that is not an
 * object untouched.
 */
#include "agent/act.h"

#include "agent/locate.h"
#include "agent/surfaces.h"
#include "base/text.h"
#include "html/parser.h"
#include "net/private_network.h"
#include "page/failure_class.h"
#include "page/page_json.h"
#include "page/page_room.h"

namespace mavo::agent {

namespace {

// A redirect loop gives this many hops, and the response after the last is the page whatever it says.
constexpr int MAX_NAVIGATION_HOPS = 21;

std::unexpected<TargetError> locator_failure(LocatorError error) {
    return std::unexpected(TargetError{.kind = TargetError::Kind::Locator, .locator = std::move(error)});
}

std::unexpected<TargetError> script_failure(TargetError::Kind kind, engine::JsEvalError error) {
    return std::unexpected(TargetError{.kind = kind, .script = std::move(error)});
}

// Only Static takes the early return, so StaticWithNetwork and Hydrated get the same live client
// and cookie jar.
engine::EngineOptions target_engine_options(const net::FetchEngine& fetcher, TargetPage how) {
    if (how == TargetPage::Static)
        return {.seed = 0};
    return {.seed = 0, .fetch_mode = web::FetchMode::live(fetcher.client()), .cookie_jar = fetcher.jar()};
}

/// An engine whose scripts stop at the deadline, its first one included.
Result<engine::JsEngine, TargetError> target_engine(const net::FetchEngine& fetcher, TargetPage how,
                                                    const Deadline& deadline) {
    auto engine = engine::JsEngine::create(target_engine_options(fetcher, how));
    if (!engine)
        return script_failure(TargetError::Kind::EngineCreation, std::move(engine.error()));
    engine->set_deadline(deadline.at);
    return std::move(*engine);
}

// The entry must come from the action list of `document`, since its position is worked out there.
// The document is only read during the call, so the caller may drop it afterwards, while the
// engine, the entry and the URL move into the result.
Result<PageTarget, TargetError> target_in(engine::JsEngine engine, const html::Document& document,
                                          page::ActionEntry entry, Url page_url) {
    auto target = action_target(document, entry);
    // The entry travels in the error, so the caller can still say which element was found but
    // could not be addressed.
    if (!target)
        return std::unexpected(TargetError{.kind = TargetError::Kind::NoSelector, .entry = std::move(entry)});
    std::optional<std::string> element_id;
    // An empty id counts as none. The value is copied into its own string here, before the entry
    // that holds the attribute is moved into the result.
    if (const auto id = entry.attr("id"); id && !id->empty())
        element_id = std::string(*id);
    return PageTarget{.engine = std::move(engine),
                      .target = std::move(*target),
                      .entry = std::move(entry),
                      .element_id = std::move(element_id),
                      .page_url = std::move(page_url)};
}

// The steps run from cheap to dear: resolving the locator and checking for a selector need only
// the page at hand, and the request and the engine come after. A locator that names nothing
// therefore costs no network traffic.
Result<PageTarget, TargetError> locate_static(const net::FetchEngine& fetcher, const page::AnalyzedPage& page,
                                              const ElementLocator& locator, TargetPage how, const Deadline& deadline) {
    auto entry = resolve_action_locator(locator, page.document, page.actions);
    if (!entry)
        return locator_failure(std::move(entry.error()));
    // Asked before the fetch for its answer alone; the selector itself is dropped, and the target
    // is built at the end.
    if (!css_selector_for_action(page.document, *entry))
        return std::unexpected(TargetError{.kind = TargetError::Kind::NoSelector, .entry = std::move(*entry)});

    // The request goes to the input URL when that parses, and otherwise to the URL of the analyzed
    // page.
    const auto request_url = Url::parse(page.input_url);
    auto fetched = page::fetch_only(fetcher, request_url ? *request_url : page.url);
    if (!fetched)
        return std::unexpected(TargetError{.kind = TargetError::Kind::Fetch, .fetch = std::move(fetched.error())});
    engine::JsEngine engine = TRY(target_engine(fetcher, how, deadline));
    // Without a network the linked scripts can only fail; with one, a submission alone goes out.
    const auto policy = how == TargetPage::Static ? engine::FetchPolicy::Fetch : engine::FetchPolicy::Skip;
    if (auto loaded = engine.load_document(fetched->html, fetched->url, policy, {}, page::PageRoom::here()); !loaded)
        return script_failure(TargetError::Kind::Load, std::move(loaded.error()));
    // The entry and its position come from `page.document`, while the engine and the page URL
    // belong to the response just fetched.
    return target_in(std::move(engine), page.document, std::move(*entry), std::move(fetched->url));
}

// Nothing is fetched for the page itself: its stored markup is loaded under its own URL, with
// linked scripts fetched. A ref is then looked up in the numbering of the hydrated action graph,
// which may differ from the static one.
Result<PageTarget, TargetError> locate_hydrated(const net::FetchEngine& fetcher, const page::AnalyzedPage& page,
                                                const ElementLocator& locator, const Deadline& deadline) {
    engine::JsEngine engine = TRY(target_engine(fetcher, TargetPage::Hydrated, deadline));
    if (auto loaded = engine.load_document(page.html, page.url, engine::FetchPolicy::Fetch, {}, page::PageRoom::here());
        !loaded)
        return script_failure(TargetError::Kind::Load, std::move(loaded.error()));

    // Read only after the load, so that it shows what the scripts left. It owns the document that
    // the target is worked out from and so has to live until target_in returns.
    const LiveParse hydrated = parse_live_document(engine);
    auto entry = resolve_action_locator(locator, hydrated.document, hydrated.actions);
    if (entry)
        return target_in(std::move(engine), hydrated.document, std::move(*entry), page.url);

    // Only a locator that found nothing is tried again on the static page, and only to choose the
    // error. An invalid selector or an ambiguous match is reported as it is.
    const auto kind = entry.error().kind;
    const bool absent = kind == LocatorError::Kind::RefNotFound || kind == LocatorError::Kind::NotMatched;
    // The static lookup must give exactly one entry. If it fails too, or is ambiguous there, the
    // first error stands.
    if (absent && resolve_action_locator(locator, page.document, page.actions)) {
        std::string message = locator.ref ? fmt::format("ref `{}` exists in the static page but not the hydrated "
                                                        "DOM; the hydrated action graph renumbered or removed it",
                                                        normalize_ref(*locator.ref))
                                          : "locator matched the static page but not the hydrated DOM";
        return std::unexpected(TargetError{.kind = TargetError::Kind::RefNeedsJs, .message = std::move(message)});
    }
    return locator_failure(std::move(entry.error()));
}

/// The URL that a redirect response leads to, if it is one that is followed.
std::optional<Url> redirect_target(const net::HttpResponse& response, const Url& from) {
    // Every status from 300 to 399 may lead on, but only with a location header; a 304 without one
    // is taken as the page arrived at.
    if (response.status < 300 || response.status > 399)
        return std::nullopt;
    // The client leaves out a header that holds anything but tabs and printable ASCII.
    const auto location = net::find_header(response.headers, "location");
    if (!location)
        return std::nullopt;
    auto resolved = from.join(*location);
    return resolved ? std::optional(std::move(*resolved)) : std::nullopt;
}

// The response belongs to `final_url`, and `hops` holds one object for each redirect followed, in
// order, so it is empty when the first response was the page.
struct Navigation {
    Url final_url;
    net::HttpResponse response;
    Json hops = Json::array();
};

// Each pass checks the current URL, requests it and either returns the response or moves on to the
// redirect's target. A refused URL or a failed request returns the error alone, and the hops
// gathered so far are dropped.
net::FetchResult<Navigation> navigate_link(const net::FetchEngine& fetcher, const Url& target,
                                           std::optional<std::chrono::milliseconds> timeout) {
    // Its own client, so that each hop is seen, on the fetcher's connections and cookie jar.
    net::HttpOptions options = fetcher.client().options();
    // The client must not follow redirects itself, or the loop would see only the last response
    // and neither check nor record the hops between.
    options.max_redirects = std::nullopt;
    // The limit holds for each request, not for the chain: with 21 hops there are 22 requests, so
    // the whole may take up to 22 times as long.
    options.timeout = timeout;
    const net::HttpClient client = fetcher.client().with_options(std::move(options));

    Navigation navigation{.final_url = target};
    // Requests 0 to 20 may each lead on, which makes 21 hops. The response to request 21 is
    // returned even if it is another redirect. The address check stands inside the loop so that it
    // covers redirect targets as well as the first URL.
    for (int request = 0;; ++request) {
        // Refused before it is sent, and told as the guard words it, as the page itself would be.
        if (auto allowed = net::check_parsed_url_private_network(navigation.final_url); !allowed) {
            return std::unexpected(net::FetchError{.kind = net::FetchErrorKind::PrivateNetwork,
                                                   .message = std::move(allowed.error().message)});
        }
        auto response = client.get(navigation.final_url.to_string());
        if (!response)
            return std::unexpected(net::FetchError::from(response.error()));
        auto next = request < MAX_NAVIGATION_HOPS ? redirect_target(*response, navigation.final_url) : std::nullopt;
        if (!next) {
            navigation.response = std::move(*response);
            return navigation;
        }
        // Recorded before `final_url` is overwritten, because "from" is read out of it and "to"
        // out of the value about to be moved.
        navigation.hops.push_back(
            {{"from", navigation.final_url.href()}, {"status", response->status}, {"to", next->href()}});
        navigation.final_url = std::move(*next);
    }
}

} // namespace

// Only one "@" is taken off: "x" and "@x" both give "@x", while "@@x" stays "@@x".
std::string normalize_ref(std::string_view ref) {
    if (ref.starts_with('@'))
        ref.remove_prefix(1);
    return "@" + std::string(ref);
}

// Success means exactly one match, returned as a copy that does not depend on `actions`. A ref is
// looked up by itself; text, selector and label go together through select_actions.
Result<page::ActionEntry, LocatorError>
resolve_action_locator(const ElementLocator& locator, const html::Document& document, const page::ActionList& actions) {
    // Presence counts, not content: an empty text is still a given text, and beside a ref it makes
    // the locator mixed.
    const bool described = locator.text || locator.selector || locator.aria_label;
    if (!locator.ref && !described)
        return std::unexpected(LocatorError{.kind = LocatorError::Kind::MissingLocator});
    if (locator.ref && described)
        return std::unexpected(LocatorError{.kind = LocatorError::Kind::RefAndLocatorMixed});
    if (locator.ref) {
        std::string ref = normalize_ref(*locator.ref);
        if (const page::ActionEntry* found = page::find_action_by_ref(actions, ref))
            return *found;
        return std::unexpected(LocatorError{.kind = LocatorError::Kind::RefNotFound, .ref = std::move(ref)});
    }

    auto matches = page::select_actions(document, actions, locator.criteria());
    if (!matches)
        return std::unexpected(LocatorError{.kind = LocatorError::Kind::InvalidSelector, .selector = matches.error()});
    if (matches->empty())
        return std::unexpected(LocatorError{.kind = LocatorError::Kind::NotMatched});
    if (matches->size() > 1) {
        // A locator may match every link of a page: the copies are asked for first where the page has a room.
        LocatorError error{.kind = LocatorError::Kind::Ambiguous};
        if (page::PageRoom* const room = page::PageRoom::here()) {
            // The amount covers the array of entries and what each entry holds on the heap, so it
            // grows with the matches and with the length of their strings. It has to be asked for
            // before the first copy is made.
            size_t bytes = matches->size() * sizeof(page::ActionEntry);
            for (const page::ActionEntry* match : *matches)
                bytes += page::heap_bytes(*match);
            room->reserve(bytes);
        }
        // Reserving the exact count keeps the array at the size just asked for, where growing step
        // by step could take more.
        error.candidates.reserve(matches->size());
        for (const page::ActionEntry* match : *matches)
            error.candidates.push_back(*match);
        return std::unexpected(std::move(error));
    }
    return *matches->front();
}

Result<PageTarget, TargetError> locate_target(const net::FetchEngine& fetcher, const page::AnalyzedPage& page,
                                              const ElementLocator& locator, TargetPage how, const Deadline& deadline) {
    if (how == TargetPage::Hydrated)
        return locate_hydrated(fetcher, page, locator, deadline);
    return locate_static(fetcher, page, locator, how, deadline);
}

// A false needs an explicit boolean: false and {"matched": false} give false, while null, a
// string, {} and {"matched": "no"} all give true.
bool action_matched(const Json& value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_object()) {
        const auto matched = value.find("matched");
        if (matched != value.end() && matched->is_boolean())
            return matched->get<bool>();
    }
    return true;
}

// The object test comes before value(), which throws on anything else. {"matched": true, "reason":
// "http_error"} gives false, and the same object with another reason gives true.
bool submission_succeeded(const Json& value) {
    return action_matched(value) && !(value.is_object() && value.value("reason", "") == "http_error");
}

void fetch_page_for_action(Json& result, const net::FetchEngine& fetcher, const Url& target,
                           std::optional<std::chrono::milliseconds> timeout) {
    if (!result.is_object())
        return;
    auto navigation = navigate_link(fetcher, target, timeout);
    if (!navigation) {
        // After a failure both addresses are the link's own target, even when a later hop was the
        // one that failed.
        result["navigated"] = false;
        result["navigated_to"] = target.href();
        result["final_url"] = target.href();
        result["nav_error"] = net::fetch_error_into_message(navigation.error()).message;
        return;
    }
    const uint16_t status = navigation->response.status;
    const std::string final_url(navigation->final_url.href());
    // Classified from the raw body and the status, before the text is decoded. A failure found
    // here does not undo the navigation: "navigated" is still true, and "partial_reason" is added
    // at the end.
    const auto failure = page::classify_fetch_failure(status, navigation->response.body, std::nullopt);
    // Bytes that are not valid UTF-8 are replaced in decoding, so a page in another encoding is
    // still analyzed, with those characters lost.
    const page::AnalyzedPage arrived = page::analyze_page(target.to_string(), navigation->final_url, status,
                                                          decode_utf8_lossy(navigation->response.body));
    result["navigated"] = true;
    result["navigated_to"] = final_url;
    result["final_url"] = final_url;
    result["redirects"] = std::move(navigation->hops);
    result["title"] = arrived.tree.title;
    // A missing description is written as null, so the key is there for every page arrived at,
    // unlike "partial_reason".
    result["description"] = arrived.tree.description ? Json(*arrived.tree.description) : Json();
    result["tree"] = page::serialize_html_tree(arrived.tree);
    result["actions"] = page::serialize_action_list(arrived.actions);
    result["metadata"] = page::serialize_metadata(arrived.metadata);
    result["http_status"] = status;
    if (failure)
        result["partial_reason"] = *failure;
}

void add_post_action_page_state(Json& result, const engine::JsEngine& engine, const Url& page_url) {
    if (!result.is_object())
        return;
    // The markup is taken from the engine once, and text, tree and hash all derive from that one
    // string, so they describe the same moment. The text is made first because the markup is then
    // moved into the analysis.
    std::string html = live_markup(engine);
    std::string text = page::html_to_text(html);
    // The document comes from the engine and not from a response, so the page URL stands for both
    // addresses and the status is given as 200.
    const page::AnalyzedPage page = page::analyze_page(page_url.to_string(), page_url, 200, std::move(html));
    // Only the hash of the snapshot is used. It is computed before the text is moved into the
    // result, since it reads that text.
    PageSnapshot snapshot =
        page_snapshot_for_diff(page.tree.title, text, page.actions, forms_to_json(page.actions).array);
    result["text"] = std::move(text);
    result["tree"] = page::serialize_html_tree(page.tree);
    result["content_hash"] = std::move(snapshot.content_hash);
}

} // namespace mavo::agent
