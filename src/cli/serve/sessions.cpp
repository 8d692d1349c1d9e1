/*
 * Keeps the server's open pages within a memory budget while methods run on them. `run_on_page`
 * runs work on the page's own thread and then measures the session there; `make_room_for` later
 * adds up those stored sizes to choose which pages to close. `script_session` leads to an engine
 * through `start_engine`, which makes room first and sets the deadline before page scripts run.
 * `sessions_`, `open_order_` and `active_` describe the same pages, so a removal has to bring all
 * three in step. At the end, `ReadSnapshots` compares a page's new snapshot with the one stored
 * for its URL.
 */
#include "cli/serve/sessions.h"

#include "base/memory_account.h"
#include "base/process_memory.h"
#include "js/runtime.h"

#include <algorithm>
#include <set>

namespace mavo::cli::serve {

size_t engine_budget_within_bounds() {
    // The bound takes over once it is under twice the budget: a bound of 3 GiB gives 1.5 GiB, one
    // of 4 GiB or more the full 2 GiB.
    return std::min(ENGINE_BUDGET, process_memory().bound / 2);
}

size_t engine_limit_within(size_t budget_room, size_t process_room, size_t page_memory) {
    const size_t beside = 2 * page_memory + BESIDE_AN_ENGINE;
    // The comparison comes before the subtraction because `size_t` would wrap round to a huge
    // limit. With a page of 10 MiB, 52 MiB is set aside: a process room of 252 MiB allows (252 -
    // 52) / 2 = 100 MiB, and one of 52 MiB or less allows 0.
    return std::min({js::Limits{}.memory, budget_room, process_room > beside ? (process_room - beside) / 2 : 0});
}

namespace {

/// What a JSON value holds, by its strings and a node for each value.
size_t memory_of(const Json& json) {
    size_t bytes = 0;
    // An explicit stack in place of recursion, so that deeply nested page data cannot exhaust the
    // call stack.
    std::vector<const Json*> pending{&json};
    while (!pending.empty()) {
        const Json& value = *pending.back();
        pending.pop_back();
        bytes += sizeof(Json);
        if (value.is_string())
            bytes += value.get_ref<const std::string&>().capacity();
        // Needed for the loop to end: `items()` on a scalar yields the scalar itself, which would
        // be pushed again for ever.
        if (!value.is_structured())
            continue;
        for (const auto& [key, member] : value.items()) {
            // For an array, `items()` makes the key up from the index, so it is no part of what
            // the value holds. The three pointers stand for a map node's links.
            if (value.is_object())
                bytes += key.capacity() + 3 * sizeof(void*);
            pending.push_back(&member);
        }
    }
    return bytes;
}

size_t memory_of(const page::StringMap& map) {
    size_t bytes = 0;
    for (const auto& [key, value] : map)
        bytes += key.capacity() + value.capacity() + 3 * sizeof(void*) + 2 * sizeof(std::string);
    return bytes;
}

size_t memory_of(const page::ActionList& actions) {
    // Counts the capacity, so entries reserved but unused are included. The loop then adds just
    // what lies outside the entry objects themselves.
    size_t bytes = actions.capacity() * sizeof(page::ActionEntry);
    for (const page::ActionEntry& entry : actions) {
        bytes += entry.ref.capacity() + entry.role.capacity() + entry.tag.capacity() + entry.section.capacity() +
                 (entry.name ? entry.name->capacity() : 0) + memory_of(entry.attrs);
    }
    return bytes;
}

size_t memory_of(const page::HtmlTree& tree) {
    size_t bytes = tree.url.capacity() + tree.title.capacity() + (tree.description ? tree.description->capacity() : 0);
    std::vector<const page::SectionNode*> pending{&tree.root};
    while (!pending.empty()) {
        const page::SectionNode& node = *pending.back();
        pending.pop_back();
        bytes += sizeof(page::SectionNode) + node.path.capacity() + node.intro.capacity() +
                 (node.heading ? node.heading->capacity() : 0);
        for (const page::SectionNode& child : node.children)
            pending.push_back(&child);
    }
    return bytes;
}

size_t memory_of(const page::AnalyzedPage& page) {
    size_t bytes = page.input_url.capacity() + page.html.capacity() + page.document.memory_usage() +
                   page.text.capacity() + memory_of(page.tree) + memory_of(page.actions) + memory_of(page.inline_data);
    for (const Json& block : page.metadata.jsonld)
        bytes += memory_of(block);
    bytes += memory_of(page.metadata.opengraph) + memory_of(page.metadata.twitter) + memory_of(page.metadata.meta);
    for (const auto& [tag, attrs] : page.data_attrs) {
        for (const page::DataAttr& attr : attrs)
            bytes += attr.tag.capacity() + memory_of(attr.value);
    }
    return bytes;
}

} // namespace

void PageSession::measure() {
    // Assigned afresh, not added to, so that measuring again after each method does not pile up.
    page_memory = memory_of(page);
    if (live_actions)
        page_memory += live_actions->document.memory_usage() + memory_of(live_actions->actions);
    // Without an engine this falls to 0, and `stopped` to false, whatever an earlier measure
    // found.
    engine_memory = engine ? engine->memory_in_use() : 0;
    stopped = engine && engine->interrupted();
}

void ServeState::store(const std::string& page_id, PageSession session) {
    // `emplace` leaves an existing entry alone and a session cannot be assigned to, so an old
    // session under this id has to go first; its destructor ends its engine.
    sessions_.erase(page_id);
    PageSession& stored = sessions_.emplace(page_id, std::move(session)).first->second;
    open_order_.push_front(page_id);
    // The new id is at the front, so trimming from the back does not reach it: a 33rd page pushes
    // out the first. Map references survive the removal of other entries, which keeps `stored`
    // valid.
    while (open_order_.size() > MAX_OPEN_PAGES) {
        sessions_.erase(open_order_.back());
        open_order_.pop_back();
    }
    // Set before room is made, since `make_room_for` spares the active page, and that must be the
    // new one by then. It also replaces an active id whose page was just trimmed.
    active_ = page_id;
    // Has to precede `make_room_for`, which reads `page_memory`.
    stored.measure();
    make_room_for(stored, false);
}

PageSession* ServeState::find(const std::string& page_id) {
    // Does not count as a use, unlike `session`, so looking a page up here leaves the closing
    // order as it was.
    const auto found = sessions_.find(page_id);
    return found == sessions_.end() ? nullptr : &found->second;
}

bool ServeState::close(const std::string& page_id) {
    const bool closed = sessions_.erase(page_id) > 0;
    // Done even when no session was erased: `run_on_page` takes the session out itself and relies
    // on this to tidy the order and the active page.
    if (const auto order = std::ranges::find(open_order_, page_id); order != open_order_.end())
        open_order_.erase(order);
    if (active_ == page_id)
        active_.reset();
    return closed;
}

Result<std::string> ServeState::chosen_page(const std::optional<std::string>& page_id) const {
    // An id that was given is passed on even if no page has it, so a mistaken id fails in
    // `session` and does not fall back to the active page.
    if (page_id)
        return *page_id;
    if (active_)
        return *active_;
    return fail("no active page — call `open` first or pass a `page_id`");
}

Result<PageSession*> ServeState::session(const std::string& page_id) {
    PageSession* found = find(page_id);
    if (!found)
        return fail("no page_id `{}`", page_id);
    found->last_used = ++use_counter_;
    return found;
}

Result<bool> ServeState::run_on_page(const std::optional<std::string>& page_id, const std::function<void()>& work) {
    // The active page is not considered here: without an id the work runs on the calling thread,
    // even if a page is active.
    PageSession* found = page_id ? find(*page_id) : nullptr;
    if (!found) {
        work();
        return true;
    }
    // Started by the first work on the page and kept for later work, since the engine must be used
    // and freed on the thread that made it.
    if (!found->thread) {
        auto thread = engine::EngineThread::start("mavo-page");
        if (!thread)
            return fail("failed to start the page's thread: {}", thread.error().message);
        found->thread = std::make_unique<engine::EngineThread>(std::move(*thread));
    }
    const bool came_back = found->thread->run([&] {
        work();
        // The work closes no page of its own, but may have replaced it.
        if (PageSession* worked_on = find(*page_id))
            worked_on->measure();
    });
    if (came_back)
        return true;
    // The node keeps the session where the thread's work still points, until the thread frees it.
    engine::EngineThread& thread = *found->thread;
    // `extract` unlinks the map node without moving the session in it, so `thread`, which that
    // session owns, is still valid for this call.
    thread.leave_behind(sessions_.extract(*page_id));
    // Finds no session any more, but drops the id from `open_order_` and from `active_`.
    close(*page_id);
    return false;
}

bool ServeState::close_if_stopped(const std::string& page_id) {
    const PageSession* found = find(page_id);
    // Goes by `stopped` as `measure` last took it, so it reflects a method only once `run_on_page`
    // has measured the page after it.
    return found && found->stopped && close(page_id);
}

void ServeState::bound(engine::JsEngine& engine) const {
    // With a limit of 30 s, scripts may run until 30.25 s. An engine outlives the method that made
    // it, so this must be called again for each one, or the engine would keep an earlier method's
    // deadline.
    engine.set_deadline(deadline_ ? std::optional(deadline_->at) : std::nullopt, SCRIPT_GRACE);
}

void ServeState::make_room_for(PageSession& session, bool with_engine) {
    session.last_used = ++use_counter_;
    // A full engine limit is asked for even if the session already has an engine, since that one
    // may still grow to it.
    const size_t needed = session.page_memory + (with_engine ? js::Limits{}.memory : 0);
    // What the process lacks for it now. Pages closed give back what they held, which the system may not see at once,
    // so it is their measures that count against this.
    const ProcessMemory process = MemoryAccount::process().measure();
    const size_t wanted = needed + MemoryAccount::headroom(process.bound);
    // Held at 0 where there is room enough, as the subtraction would wrap. Wanting 350 MiB with
    // 200 MiB of room leaves it 150 MiB short.
    const size_t short_of = wanted > process.room() ? wanted - process.room() : 0;
    size_t freed = 0;
    for (;;) {
        // Engines given up on hold what they hold until their page code comes back, and no page can be closed for it.
        size_t others = engine::memory_left_behind();
        const std::string* oldest = nullptr;
        uint64_t oldest_use = UINT64_MAX;
        // One pass both sums what the other pages hold and finds the one used longest ago. The
        // active page counts in the sum but is no candidate, so the budget may still be exceeded
        // when candidates run out.
        for (const auto& [page_id, other] : sessions_) {
            if (&other == &session)
                continue;
            others += other.engine_memory + other.page_memory;
            if (page_id != active_ && other.last_used < oldest_use) {
                oldest_use = other.last_used;
                oldest = &page_id;
            }
        }
        // Both conditions must hold. With a budget of 2000 MiB, 500 needed and others at 1600,
        // closing a page of 200 brings the total to 1900, within budget; if the process was 300
        // short, a further page still goes.
        if (!oldest || (others + needed <= engine_budget_ && freed >= short_of))
            return;
        const PageSession& closed = sessions_.at(*oldest);
        // Read before the page is closed, which destroys the session that `closed` refers to.
        freed += closed.engine_memory + closed.page_memory;
        // A copy, because `oldest` points at the map's own key, which `close` erases before it
        // uses the id again.
        close(std::string(*oldest));
    }
}

Result<> ServeState::start_engine(PageSession& session) {
    make_room_for(session, true);
    if (session.engine) {
        bound(*session.engine);
        return {};
    }
    // Without engines left behind there is nothing to wait for: the page has its engine at its limit, even where the
    // budget is below that, as under a small cap on the address space.
    size_t limit = js::Limits{}.memory;
    if (const size_t left = engine::memory_left_behind(); left > 0) {
        // Summed after `make_room_for`, so pages it closed no longer count. With a budget of 2048
        // MiB and 1800 held, the budget leaves 248 MiB.
        size_t others = left + session.page_memory;
        for (const auto& [page_id, other] : sessions_) {
            if (&other != &session)
                others += other.engine_memory + other.page_memory;
        }
        // Engines left running hold more than they count, and what the process really holds is what runs out.
        const ProcessMemory process = process_memory();
        limit = engine_limit_within(others < engine_budget_ ? engine_budget_ - others : 0, process.room(),
                                    session.page_memory);
        if (limit < SMALLEST_ENGINE_SHARE) {
            return fail("failed to create JS engine: no room for the page's engine: engines whose page code did not "
                        "stop at its deadline still hold {} MiB of the {} MiB that the pages may hold, and the process "
                        "{} MiB of the {} MiB it may take",
                        left >> 20, engine_budget_ >> 20, process.held >> 20, process.bound >> 20);
        }
    }
    auto engine = engine::JsEngine::create({.seed = 0,
                                            .fetch_mode = web::FetchMode::live(fetcher_.client()),
                                            .cookie_jar = fetcher_.jar(),
                                            .memory_limit = limit});
    if (!engine)
        return fail("failed to create JS engine: {}", engine.error().message);
    if (engine_hook_)
        engine_hook_(*engine);
    // Must come before the document is loaded, as loading already runs page scripts.
    bound(*engine);
    const auto loaded =
        engine->load_document(session.page.html, session.page.url, engine::FetchPolicy::Skip, session.inject_scripts);
    // A page whose scripts were stopped keeps its stopped engine, so that it is closed with it. One whose requests ran
    // out of time starts afresh when a method next needs it.
    if (!loaded && engine->interrupted())
        session.engine = std::move(*engine);
    // An engine not kept above is freed on this return and `session.engine` stays empty, which is
    // what lets a later call try again.
    if (!loaded)
        return fail("js session open failed: {}", loaded.error().message);
    session.engine = std::move(*engine);
    // Reads from `session.engine`, so the engine has to be moved in first.
    session.keep_script_failures();
    return {};
}

Result<PageSession*> ServeState::script_session(const std::optional<std::string>& page_id,
                                                const std::vector<std::string>& inject_scripts) {
    PageSession* found = TRY(session(TRY(chosen_page(page_id))));
    // An empty list passes even with a running engine; only new scripts are refused, since the
    // document has been loaded without them.
    if (!inject_scripts.empty()) {
        if (found->engine)
            return fail("inject_scripts: session already initialized; pass on `open` instead");
        std::ranges::copy(inject_scripts, std::back_inserter(found->inject_scripts));
    }
    TRY(start_engine(*found));
    return found;
}

namespace {

using Action = agent::PageSnapshot::Action;

/// An action is known by its ref and its name, an absent name being the empty one.
std::pair<std::string_view, std::string_view> key_of(const Action& action) {
    return {action.ref, action.name ? std::string_view(*action.name) : std::string_view()};
}

/// Those of `actions` that `others` lacks, in order; a repeat is listed as often as it occurs.
Json actions_missing_from(const std::vector<Action>& actions, const std::vector<Action>& others) {
    // Holds views into the strings of `others`, which must outlive it. As ref and name are
    // compared together, an action renamed from "Save" to "Send" under one ref is listed both as
    // removed and as added.
    std::set<std::pair<std::string_view, std::string_view>> known;
    for (const Action& other : others)
        known.insert(key_of(other));
    Json missing = Json::array();
    for (const Action& action : actions) {
        if (!known.contains(key_of(action)))
            missing.push_back({{"ref", action.ref}, {"name", action.name.value_or("")}});
    }
    return missing;
}

} // namespace

Json ReadSnapshots::exchange(const std::string& url, const std::optional<std::string>& since,
                             agent::PageSnapshot snapshot) {
    Json delta;
    if (since) {
        // Holds at most one entry for each URL, so the first match is the only one.
        const auto stored = std::ranges::find(entries_, url, &Entry::url);
        if (stored != entries_.end() && stored->snapshot.content_hash == *since) {
            const agent::PageSnapshot& baseline = stored->snapshot;
            delta = {{"since_matched", true},
                     {"actions_added", actions_missing_from(snapshot.actions, baseline.actions)},
                     {"actions_removed", actions_missing_from(baseline.actions, snapshot.actions)},
                     {"forms_changed", snapshot.forms_digest != baseline.forms_digest},
                     {"text_changed", snapshot.text_digest != baseline.text_digest},
                     {"title_changed", snapshot.title != baseline.title}};
        } else {
            delta = agent::diff_page_snapshots(snapshot);
        }
    }
    // Comes after the delta is built, since this destroys the baseline; the delta has its own
    // copies of the strings. Erasing and pushing to the front also renews the URL's place.
    if (const auto stored = std::ranges::find(entries_, url, &Entry::url); stored != entries_.end())
        entries_.erase(stored);
    entries_.push_front({url, std::move(snapshot)});
    // One entry is added at a time, so dropping one is enough: a ninth URL pushes out the one read
    // longest ago.
    if (entries_.size() > MAX_READ_SNAPSHOTS)
        entries_.pop_back();
    return delta;
}

} // namespace mavo::cli::serve
