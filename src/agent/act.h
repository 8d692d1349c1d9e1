#pragma once

#include "base/deadline.h"
#include "engine/js_engine.h"
#include "engine/session.h"
#include "net/fetch_engine.h"
#include "page/lookup.h"
#include "page/page.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Acting on one element of a page: finding it from what the user named, clicking, typing and submitting in an engine
// that holds the page, and what the page became.
namespace mavo::agent {

/// The ways of naming one element: a ref, or any of the other three, which must all hold.
struct ElementLocator {
    /// As written, with or without its "@".
    std::optional<std::string> ref;
    std::optional<std::string> text;
    std::optional<std::string> selector;
    std::optional<std::string> aria_label;

    page::LocatorCriteria criteria() const { return {.text = text, .selector = selector, .aria_label = aria_label}; }
};

/// Why a locator names no single element.
struct LocatorError {
    enum class Kind { MissingLocator, RefAndLocatorMixed, RefNotFound, InvalidSelector, NotMatched, Ambiguous };

    Kind kind = Kind::MissingLocator;
    /// With "@" in front, for `RefNotFound`.
    std::string ref;
    /// For `InvalidSelector`.
    std::optional<page::SelectorError> selector;
    /// For `Ambiguous`, in the order of the action graph.
    std::vector<page::ActionEntry> candidates;
};

/// "@" and the ref without a leading "@" of its own.
std::string normalize_ref(std::string_view ref);

/// The one entry of `actions`, which were built from `document`, that the locator names.
Result<page::ActionEntry, LocatorError>
resolve_action_locator(const ElementLocator& locator, const html::Document& document, const page::ActionList& actions);

/// The element that an action is to reach, in the engine that holds its page.
struct PageTarget {
    engine::JsEngine engine;
    /// The element among its selector's matches, as counted in the markup that the entry came from.
    engine::ActionTarget target;
    page::ActionEntry entry;
    /// The "id" attribute when it is not empty.
    std::optional<std::string> element_id;
    /// Under which the engine loaded the page.
    Url page_url;
};

/// Why no target was found. Every kind but `Locator`, `RefNeedsJs` and `NoSelector` is a failure of the network or
/// the engine.
struct TargetError {
    enum class Kind { Locator, RefNeedsJs, NoSelector, Fetch, EngineCreation, Load };

    Kind kind = Kind::Locator;
    std::optional<LocatorError> locator;
    /// For `RefNeedsJs`.
    std::string message;
    /// For `NoSelector`.
    std::optional<page::ActionEntry> entry;
    std::optional<net::FetchError> fetch;
    std::optional<engine::JsEvalError> script;
};

/// How the engine of a target is made.
enum class TargetPage {
    /// The page is fetched again and loaded with its inline scripts, in an engine without any network objects.
    Static,
    /// The page as fetched is loaded in an engine that reaches the network through the fetcher and shares its cookie
    /// jar, and the element is looked for in what its scripts left.
    Hydrated,
    /// As `Static`, but the engine reaches the network as `Hydrated` does: a submission is sent.
    StaticWithNetwork,
};

/// Finds the element that `locator` names on `page`, which `fetcher` fetched, and loads the page to act on it. The
/// engine stops every script at `deadline`, then and after; it needs a stack of `Thread::STACK_SIZE`, as every verb's
/// thread has.
Result<PageTarget, TargetError> locate_target(const net::FetchEngine& fetcher, const page::AnalyzedPage& page,
                                              const ElementLocator& locator, TargetPage how, const Deadline& deadline);

/// Whether an action's value says that it reached its element: a boolean, or an object's boolean "matched"; anything
/// else counts as reached.
bool action_matched(const Json& value);

/// Whether a submission reached its form and its request was answered: a prevented submission and an error status
/// are answers, a request that failed is not.
bool submission_succeeded(const Json& value);

/// The keys of a followed link: "navigated", "navigated_to", "final_url", and then those of the page arrived at, or
/// "nav_error". Redirects are followed one by one, at most 21, through a client that shares the fetcher's cookie jar;
/// `timeout` bounds each request.
void fetch_page_for_action(Json& result, const net::FetchEngine& fetcher, const Url& target,
                           std::optional<std::chrono::milliseconds> timeout);

/// "text", "tree" and "content_hash" of the engine's document as it is now.
void add_post_action_page_state(Json& result, const engine::JsEngine& engine, const Url& page_url);

} // namespace mavo::agent
