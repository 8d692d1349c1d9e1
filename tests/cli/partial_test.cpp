/*
 * Checks how a page's script failures, warnings and cut-off parts are reduced to one verdict, a
 * flag and a reason, and how that verdict is written into a JSON result. The functions chain:
 * failures give a warning and a reason, these are weighed against what the page offers, and cuts
 * are then added only to a verdict that is still whole. Most tests are tables with one case per
 * row, so a new rule usually means a new row.
 */
#include "cli/partial.h"
#include "support/json.h"

#include <gtest/gtest.h>

namespace mavo::cli {
namespace {

using engine::ScriptFailure;
using Reason = ScriptFailure::Reason;

// An inline script has a line and no URL, an external one the reverse. That difference decides
// whether a crash still counts on a page with content, and which members the JSON entry gets.
const ScriptFailure INLINE_CRASH{.reason = Reason::ScriptCrash, .message = "boom", .line = 3};
const ScriptFailure EXTERNAL_CRASH{.reason = Reason::ScriptCrash, .message = "boom", .url = "https://a.test/x.js"};
const ScriptFailure FETCH_FAILED{.reason = Reason::FetchFailed, .message = "404", .url = "https://a.test/y.js"};
const ScriptFailure BAD_IMPORT_MAP{.reason = Reason::ImportMapParseError, .message = "bad"};

// The order of the list decides, not the severity: with a failed fetch ahead of a crash, the fetch
// is named. A bad import map is reported under `script_crash`.
TEST(PartialInfo, NamesTheFirstFailureThatMatters) {
    const struct {
        std::vector<ScriptFailure> failures;
        bool has_warning;
        std::string_view reason;
    } cases[] = {
        {{}, false, "ok"},
        {{FETCH_FAILED, INLINE_CRASH}, true, "fetch_failed"},
        {{BAD_IMPORT_MAP}, true, "script_crash"},
        {{EXTERNAL_CRASH, FETCH_FAILED}, true, "script_crash"},
    };
    for (const auto& [failures, has_warning, reason] : cases) {
        const ScriptOutcome outcome = script_outcome_name(failures);
        EXPECT_EQ(outcome.has_warning, has_warning) << reason;
        EXPECT_EQ(outcome.reason, reason);
    }
}

// A title together with at least one action or section dismisses a failed fetch or an external
// crash, and the reason goes back to "ok". HTTP errors, challenges and inline crashes stand even
// with five of each. A title of white space alone counts as missing.
TEST(PartialInfo, KeepsAWarningOnlyForAPageThatLacksSomething) {
    const struct {
        bool has_warning;
        std::string_view reason;
        std::string_view title;
        size_t actions;
        size_t sections;
        std::vector<ScriptFailure> failures;
        bool partial;
        std::string_view verdict;
    } cases[] = {
        {false, "ok", "", 0, 0, {}, false, "ok"},
        {true, "fetch_failed", "Title", 1, 0, {FETCH_FAILED}, false, "ok"},
        {true, "script_crash", "Title", 1, 1, {EXTERNAL_CRASH}, false, "ok"},
        {true, "non_html_content_type", "Title", 0, 1, {}, false, "ok"},
        {true, "http_404", "Title", 5, 5, {}, true, "http_404"},
        {true, "http_5xx", "Title", 5, 5, {}, true, "http_5xx"},
        {true, "bot_challenge", "Title", 5, 5, {}, true, "bot_challenge"},
        {true, "cloudflare_challenge", "Title", 5, 5, {}, true, "cloudflare_challenge"},
        {true, "script_crash", "Title", 5, 5, {INLINE_CRASH}, true, "script_crash"},
        {true, "fetch_failed", "Title", 0, 0, {FETCH_FAILED}, true, "fetch_failed"},
        {true, "fetch_failed", " \n ", 1, 1, {FETCH_FAILED}, true, "fetch_failed"},
    };
    for (const auto& [has_warning, reason, title, actions, sections, failures, partial, verdict] : cases) {
        const PartialVerdict result = is_partial_result(has_warning, reason, title, actions, sections, failures);
        EXPECT_EQ(result.partial, partial) << reason << " " << title;
        EXPECT_EQ(result.reason, verdict) << reason << " " << title;
    }
}

// A default verdict is whole with the reason "ok". One that is already partial keeps its reason,
// so a 404 page with cut forms is still `http_404`.
TEST(PartialInfo, NamesCutFormsOnlyForAPageThatIsOtherwiseWhole) {
    const struct {
        PartialVerdict verdict;
        bool forms_cut;
        bool partial;
        std::string_view reason;
    } cases[] = {
        {{}, false, false, "ok"},
        {{}, true, true, "forms_truncated"},
        {{true, "http_404"}, true, true, "http_404"},
        {{true, "script_crash"}, false, true, "script_crash"},
    };
    for (const auto& [verdict, forms_cut, partial, reason] : cases) {
        const PartialVerdict result = with_forms_cut(verdict, forms_cut);
        EXPECT_EQ(result.partial, partial) << verdict.reason << forms_cut;
        EXPECT_EQ(result.reason, reason) << verdict.reason << forms_cut;
    }
}

TEST(PartialInfo, WritesItsFourMembersIntoAnObjectOnly) {
    // The existing `partial` member shows that a value already there is overwritten, while
    // unrelated members stay.
    Json result{{"title", "T"}, {"partial", "replaced"}};
    serialize_partial_info(result, {true, "script_crash"}, std::vector{INLINE_CRASH, FETCH_FAILED}, 2);
    EXPECT_EQ(result, test::json(R"({"title": "T", "partial": true, "partial_reason": "script_crash",
        "console_errors_count": 2, "failed_scripts": [
            {"url": null, "reason": "script_crash", "message": "boom", "line": 3},
            {"url": "https://a.test/y.js", "reason": "fetch_failed", "message": "404"}]})"));

    // There is no place for named members in an array, so it must come back unchanged.
    Json array = Json::array();
    serialize_partial_info(array, {}, {}, 0);
    EXPECT_EQ(array, Json::array());
}

// Each row with two cuts pairs one with its next in rank, which together fix the whole order:
// markup, nodes, sections, actions, inline data, console.
TEST(PartialInfo, NamesTheFirstCutSurfaceOfAPageThatIsOtherwiseWhole) {
    const struct {
        PartialVerdict verdict;
        SurfaceCuts cuts;
        std::string_view reason;
    } cases[] = {
        {{}, {}, "ok"},
        {{}, {.console = true}, "console_truncated"},
        {{}, {.inline_data = true, .console = true}, "inline_data_truncated"},
        {{}, {.actions = true, .inline_data = true}, "actions_truncated"},
        {{}, {.sections = true, .actions = true}, "sections_truncated"},
        {{}, {.nodes = true, .sections = true}, "nodes_truncated"},
        {{}, {.markup = true, .nodes = true}, "markup_truncated"},
        {{true, "script_crash"}, {.markup = true}, "script_crash"},
    };
    for (const auto& [verdict, cuts, reason] : cases) {
        const PartialVerdict result = with_surface_cuts(verdict, cuts);
        EXPECT_EQ(result.partial, reason != "ok") << reason;
        EXPECT_EQ(result.reason, reason);
    }
    // Forms rank below every surface only because they are applied last; the console cut has
    // already made the verdict partial, so its reason stays.
    EXPECT_EQ(with_forms_cut(with_surface_cuts({}, {.console = true}), true).reason, "console_truncated");
}

} // namespace
} // namespace mavo::cli
