#pragma once

#include "page/page.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The optional parts of a read page: its forms, cookies and framework, and the hash that tells whether it changed.
namespace mavo::agent {

/// The most controls that the forms of one page list together. Every form lists each control of its section, so a
/// page of a few kilobytes could list millions; the saved pages of real sites list a few dozen at most.
inline constexpr size_t FORM_CONTROL_CAP = 20'000;

struct FormsJson {
    Json array = Json::array();
    /// Whether the cap left controls out: the form that reached it lists those that fit, and the later ones are left
    /// out.
    bool cut = false;
};

/// One object for each form of the action graph, in order: `{"ref", "action", "method", "inputs", "submit_ref"}`. A
/// form's controls are those of its section and the sections below it, wherever they stand in the markup; a form at
/// the root takes those at the root alone. "submit_ref" is absent when no listed control submits.
FormsJson forms_to_json(const page::ActionList& actions, size_t control_cap = FORM_CONTROL_CAP);

/// "next.js", "nuxt", "remix", "apple-cms", "astro", "svelte", "angular", "vue", "react" or "vanilla", from the
/// inline data and the markup as fetched.
std::string_view detect_framework(const page::AnalyzedPage& page);

/// The cookies that the page sees, HttpOnly ones left out, the first of each name: those its response set, as the jar
/// holds them now or, where the jar refused one, as the response set it; then the others that the jar holds for its
/// URL, scripts' cookies included.
Json cookies_to_json(const page::AnalyzedPage& page, const net::CookieJar& jar);
/// The cookies that the page's own response set, not those of the jar, in the same form: for the reads that report
/// the page as it was fetched, which are `batch read`'s and the server's.
Json response_cookies_to_json(const page::AnalyzedPage& page);

/// What of a page an agent compares between two reads.
struct PageSnapshot {
    struct Action {
        std::string ref;
        std::optional<std::string> name;
    };

    /// "blake3:" and 64 hexadecimal digits, the same whatever the order of the actions, forms and controls.
    std::string content_hash;
    std::string title;
    /// The digest of the visible text, and of the forms as written, which tell whether two snapshots have equal text
    /// and forms without keeping them.
    std::string text_digest;
    std::vector<Action> actions;
    std::string forms_digest;
};

PageSnapshot page_snapshot_for_diff(std::string title, std::string_view text, const page::ActionList& actions,
                                    const Json& forms);

/// The difference from no earlier snapshot: every action is new and nothing else is said to have changed.
Json diff_page_snapshots(const PageSnapshot& snapshot);

} // namespace mavo::agent
