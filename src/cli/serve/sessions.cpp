#include "cli/serve/sessions.h"

#include <algorithm>

namespace mavo::cli::serve {

void ServeState::store(const std::string& page_id, PageSession session) {
    sessions_.insert_or_assign(page_id, std::move(session));
    open_order_.push_front(page_id);
    while (open_order_.size() > MAX_OPEN_PAGES) {
        sessions_.erase(open_order_.back());
        open_order_.pop_back();
    }
    active_ = page_id;
}

PageSession* ServeState::find(const std::string& page_id) {
    const auto found = sessions_.find(page_id);
    return found == sessions_.end() ? nullptr : &found->second;
}

bool ServeState::close(const std::string& page_id) {
    const bool closed = sessions_.erase(page_id) > 0;
    if (const auto order = std::ranges::find(open_order_, page_id); order != open_order_.end())
        open_order_.erase(order);
    if (active_ == page_id)
        active_.reset();
    return closed;
}

Result<PageSession*> ServeState::script_session(const std::optional<std::string>& page_id) {
    const std::optional<std::string> id = page_id ? page_id : active_;
    if (!id)
        return fail("no active page — call `open` first or pass a `page_id`");
    PageSession* session = find(*id);
    if (!session)
        return fail("no page_id `{}`", *id);
    if (session->engine)
        return session;

    auto engine = engine::JsEngine::create(
        {.seed = 0, .fetch_mode = web::FetchMode::live(fetcher_.client()), .cookie_jar = fetcher_.jar()});
    if (!engine)
        return fail("failed to create JS engine: {}", engine.error().message);
    const auto loaded = engine->load_document(session->page.html, session->page.url, engine::FetchPolicy::Skip,
                                              session->inject_scripts);
    if (!loaded)
        return fail("js session open failed: {}", loaded.error().message);
    session->engine = std::move(*engine);
    session->keep_script_failures();
    return session;
}

} // namespace mavo::cli::serve
