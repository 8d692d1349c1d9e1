#pragma once

#include "base/deadline.h"
#include "base/url.h"
#include "js/runtime.h"
#include "web/console.h"
#include "web/fetch_mode.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mavo::html {
class Document;
}

namespace mavo::web {

namespace dom {
class DomState;
}
struct RequestQueues;

/// What the natives of one engine share. A native gets it by taking a `Realm&` parameter, or from `Realm::of`.
///
/// It is destroyed before the runtime, so it may hold script values; for the same reason, the destructor of a native
/// object must not use it.
struct Realm : js::Host {
    Realm(js::Runtime& runtime, std::optional<FetchMode> fetch_mode, std::shared_ptr<net::CookieJar> cookie_jar);
    Realm(const Realm&) = delete;
    ~Realm();

    static Realm& of(js::Runtime& runtime) { return runtime.host<Realm>(); }

    /// Runs a script of this folder, such as "api/crypto.js", and gives what it returns.
    js::Result<js::Value> run_support_script(std::string_view name);
    js::Result<js::Value> run_support_script(std::string_view name, const js::Value& natives);

    /// `defineLazy(object, names, make)` among the natives of a support script: `js::Runtime::define_lazy` for each
    /// of the names that `object` lacks (as `in` sees it), with the property writable, enumerable and configurable,
    /// as an assignment makes a new one. Gives the names that it has, in their order, for the script to settle.
    static js::Result<js::Value> define_lazy(js::Runtime& runtime, const js::Value& object, const js::Value& names,
                                             const js::Value& make);

    /// Defines the global `name` as what the support script `script` returns, unless the global object has a function
    /// of that name already. The script runs now, before any page: what it takes from the built-ins is theirs as the
    /// engine made them.
    js::Result<> define_global_from_script(std::string_view name, std::string_view script);

    js::Runtime& runtime;
    std::vector<ConsoleMessage> console;

    /// The URL that the document was loaded from; none before the first load. No script can change it.
    std::optional<Url> base_url;
    /// `base_url`, as moved by same-origin history changes. An assignment to `location.href` does not move it.
    std::optional<Url> history_url;

    /// Null before the first load. A navigation replaces it, and nodes that scripts still hold keep the old one alive.
    std::shared_ptr<html::Document> document;

    /// None when there are no network objects.
    const std::optional<FetchMode> fetch_mode;
    /// Set with the engine's interrupt, when that is a deadline: the one by which the requests of page code end. Page
    /// code itself may have a grace after it.
    std::optional<Deadline> deadline;
    /// `fetch_mode`, with a client whose requests end by the deadline. Requests of page code go through it, so that
    /// one that never ends does not hold the engine past it.
    FetchMode request_mode() const;
    /// Never null.
    const std::shared_ptr<net::CookieJar> cookie_jar;

    /// What the DOM bindings keep: a script object for each node that scripts have reached.
    std::unique_ptr<dom::DomState> dom;

    /// What `fetch` and `XMLHttpRequest` have queued for the network pump. Never null.
    std::unique_ptr<RequestQueues> requests;

    /// Messages posted to a port whose timers have not run yet. The pump waits for them.
    size_t undelivered_messages = 0;
};

} // namespace mavo::web
