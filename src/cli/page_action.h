#pragma once

#include "agent/act.h"
#include "cli/args.h"
#include "cli/deadline.h"
#include "cli/fetch.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What `click`, `fill` and `submit` share: reading the element's locator, reporting why it names no element, and the
// envelope of an action's result.
namespace mavo::cli {

/// The words without any "--js", wherever it stands, and whether there was one.
std::pair<std::vector<std::string>, bool> strip_js_flag(Args args);

/// Takes `--text`, `--selector` or `--aria-label` and its value when the next word is one, complaining under `verb`.
/// False when it is none of them.
OrExit<bool> take_locator_flag(ArgReader& words, agent::ElementLocator& locator, std::string_view verb);

/// Takes a word that begins with "@" as the ref. False for any other word.
OrExit<bool> take_ref(ArgReader& words, agent::ElementLocator& locator, std::string_view verb);

struct LocatorArgs {
    /// Every other word, in order.
    std::vector<std::string> positionals;
    agent::ElementLocator locator;
    uint64_t timeout_ms = DEFAULT_TIMEOUT_MS;
};

/// Every `--timeout` is read first, so that a bad one is reported whatever else is wrong.
OrExit<LocatorArgs> parse_locator_flags(Args args, std::string_view verb);

/// `{ text: "...", selector: "...", aria-label: "..." }` with the parts that are given.
std::string describe_locator(const agent::ElementLocator& locator);

/// Why no CSS selector names the entry: "could not build a CSS selector for `@e3` (tag=..., attrs={...})".
std::string no_selector_message(const page::ActionEntry& entry);

/// Prints the report on both outputs, and gives status 2.
[[nodiscard]] Exit report_locator_error(std::string_view verb, const agent::LocatorError& error,
                                        const agent::ElementLocator& locator);

/// Prints the report of a target that was not found. `attempt` is that of the page's fetch, and `load_prefix` comes
/// before the message of a page that the engine could not load; one whose scripts the deadline stopped is the
/// verb's partial-timeout record.
[[nodiscard]] Exit report_target_error(std::string_view verb, const agent::TargetError& error,
                                       const agent::ElementLocator& locator, FetchAttempt attempt,
                                       std::string_view load_prefix, const Deadline& deadline);

/// "code", "kind" and "message" of a failed action, and its "stack" or thrown "value".
Json engine_error_object(const engine::JsEvalError& error);

/// The members that every action envelope has: "op", "url", "ref", "selector", "element_id" and "value".
Json action_envelope(std::string_view verb, const agent::PageTarget& target, Json value);

/// What `click` and `fill` are asked to do.
struct PageActionRequest {
    std::string_view verb;
    std::string url;
    agent::ElementLocator locator;
    uint64_t timeout_ms = DEFAULT_TIMEOUT_MS;
    /// Only for fill.
    std::optional<std::string> value;
    bool js = false;
};

/// Reads the words of `click` (one positional) or `fill` (two), with the usage line of the verb.
OrExit<PageActionRequest> read_page_action(Args args, std::string_view verb, size_t positionals,
                                           std::string_view usage);

/// Clicks or types in the located element and prints the envelope. The page's scripts stop at the verb's deadline.
ExitCode run_page_action(const PageActionRequest& request, const Deadline& deadline);

} // namespace mavo::cli
