/*
 * Shapes what is found in an analysed page into the JSON that `ls`, `cat` and `find` answer with.
 * Sections are looked up by path in the page's tree, and actions by ref or by filter in its list
 * of actions; the page itself is only read.
 */
#include "page/views.h"

#include "page/page_json.h"

namespace mavo::page {

Result<Json> ls_view(const AnalyzedPage& page, std::string_view path) {
    const SectionNode* section = TRY(resolve_section_path(page.tree, path));
    return Json{{"path", path}, {"entries", serialize_node_summaries(section->children)}};
}

Result<Json, ErrorOf<CatErrorKind>> cat_view(const AnalyzedPage& page, std::string_view target) {
    if (target.starts_with('@')) {
        const ActionEntry* action = find_action_by_ref(page.actions, target);
        if (!action)
            return fail(CatErrorKind::NoElement, "no element at ref `{}`", target);
        return serialize_action(*action);
    }
    // The error is taken apart by hand, not passed on with `TRY`, so that it gets the kind
    // `BadPath` and keeps its message.
    const auto section = resolve_section_path(page.tree, target);
    if (!section)
        return fail(CatErrorKind::BadPath, "{}", section.error().message);
    return Json{{"path", target}, {"content", (*section)->intro}};
}

Json find_view(const AnalyzedPage& page, const ActionFilter& filter) {
    const std::vector<const ActionEntry*> found = filter_actions(page.actions, filter);
    Json matches = list_of(found.size(), [&](size_t index) { return serialize_action(*found[index]); });
    // Counted before `matches` is moved into the result.
    const size_t count = matches.size();
    const Json filters{{"role", value_or_null(filter.role)},
                       {"name", value_or_null(filter.name)},
                       {"section", value_or_null(filter.section)}};
    return {{"count", count}, {"filters", filters}, {"matches", std::move(matches)}, {"url", page.url.href()}};
}

} // namespace mavo::page
