#include "agent/surfaces.h"

#include "base/ascii.h"
#include "base/blake3.h"
#include "base/text.h"
#include "page/page_json.h"
#include "page/page_room.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <tuple>

namespace mavo::agent {

namespace {

/// The places in the action list of the controls of each section, in document order. A form is no control.
using ControlsBySection = std::map<std::string_view, std::vector<size_t>>;

/// The controls that a form of `section` lists, in document order: those of its section and of the sections below it,
/// or for a form at the root, those at the root alone. The work is that of the controls found.
std::vector<size_t> form_controls(const ControlsBySection& controls, std::string_view section) {
    std::vector<size_t> found;
    if (const auto own = controls.find(section); own != controls.end())
        found = own->second;
    if (section == "/")
        return found;
    // The sections below are those whose path goes on with a "/", which sort together.
    const std::string below = std::string(section) + '/';
    bool merged = false;
    for (auto inner = controls.lower_bound(below); inner != controls.end() && inner->first.starts_with(below);
         ++inner) {
        found.insert(found.end(), inner->second.begin(), inner->second.end());
        merged = true;
    }
    if (merged)
        std::ranges::sort(found);
    return found;
}

bool submits(const page::ActionEntry& control) {
    const auto type = control.attr("type");
    if (control.tag == "input")
        return type && equals_ignoring_ascii_case(*type, "submit");
    if (control.tag == "button")
        return !type || equals_ignoring_ascii_case(*type, "submit");
    return false;
}

bool has_key(const Json& object, std::string_view key) {
    return object.is_object() && object.contains(key);
}

bool contains_any(std::string_view html, std::initializer_list<std::string_view> needles) {
    return std::ranges::any_of(needles, [&](std::string_view needle) { return html.find(needle) != html.npos; });
}

/// The part of a form that the hash covers.
struct FormRecord {
    std::string_view ref, action, method;
    std::vector<std::pair<std::string_view, std::string_view>> inputs;

    auto operator<=>(const FormRecord&) const = default;
};

std::string_view string_member(const Json& object, std::string_view key) {
    const std::string* value = object.is_object() ? find_string(object, key) : nullptr;
    return value ? std::string_view(*value) : std::string_view();
}

void feed(Blake3& hasher, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts)
        hasher.update(part);
}

/// `{"domain", "host_only", "name", "path", "value"}` for each cookie, HttpOnly ones left out and only the first of
/// each name, where a host-only cookie has the host of the page's URL.
Json listed_cookies_to_json(std::span<const net::ResponseCookie* const> listed, const Url& url) {
    const std::string host(url.host());
    Json cookies = Json::array();
    std::set<std::string_view> names;
    for (const net::ResponseCookie* cookie : listed) {
        if (cookie->http_only || !names.insert(cookie->name).second)
            continue;
        cookies.push_back({{"name", cookie->name},
                           {"value", cookie->value},
                           {"domain", cookie->host_only ? host : cookie->domain.value_or("")},
                           {"path", cookie->path.value_or("/")},
                           {"host_only", cookie->host_only}});
    }
    return cookies;
}

/// Whether a jar keeps the record and gives it back for `url`, as it does with what a response sets: an empty jar of
/// its own, given the record alone, answers for the page's.
bool is_kept_by_a_jar(const net::ResponseCookie& cookie, const Url& url) {
    std::string set_cookie = cookie.name + '=' + cookie.value;
    if (cookie.domain)
        set_cookie += "; Domain=" + *cookie.domain;
    if (cookie.path)
        set_cookie += "; Path=" + *cookie.path;
    if (cookie.secure)
        set_cookie += "; Secure";
    if (cookie.http_only)
        set_cookie += "; HttpOnly";
    net::CookieJar jar;
    jar.store(url, set_cookie);
    return !jar.matching(url).empty();
}

} // namespace

FormsJson forms_to_json(const page::ActionList& actions, size_t control_cap) {
    // Where the thread's page has a room, the index of the controls, and the copies of it that each form takes, are
    // asked for first, at what their buffers may grow to, and each record of a control or a form once it is made.
    page::PageRoom* const room = page::PageRoom::here();
    if (room)
        room->reserve(4 * sizeof(size_t) * actions.size());
    ControlsBySection controls;
    for (size_t at = 0; at < actions.size(); ++at) {
        if (is_one_of(actions[at].tag, {"input", "select", "textarea", "button"}))
            controls[actions[at].section].push_back(at);
    }
    FormsJson forms;
    size_t listed = 0;
    for (const page::ActionEntry& form : actions) {
        if (forms.cut)
            break;
        if (form.tag != "form")
            continue;
        Json inputs = Json::array();
        const std::string* submit_ref = nullptr;
        for (const size_t at : form_controls(controls, form.section)) {
            if (listed == control_cap) {
                forms.cut = true;
                break;
            }
            ++listed;
            const page::ActionEntry& control = actions[at];
            inputs.push_back({{"ref", control.ref},
                              {"tag", control.tag},
                              {"name", control.attr("name").value_or("")},
                              {"type", control.attr("type").value_or("")}});
            if (room)
                room->reserve(2 * sizeof(Json) + page::heap_bytes(inputs.back()));
            if (!submit_ref && submits(control))
                submit_ref = &control.ref;
        }
        // A form that the cap left without a control comes after the one that reached it.
        if (forms.cut && inputs.empty())
            break;
        Json object = {{"ref", form.ref},
                       {"action", form.attr("action").value_or("")},
                       {"method", form.attr("method").value_or("")},
                       {"inputs", Json::array()}};
        if (submit_ref)
            object["submit_ref"] = *submit_ref;
        // A page of forms without a control is as long to list as one of controls.
        if (room)
            room->reserve(2 * sizeof(Json) + page::heap_bytes(object));
        object["inputs"] = std::move(inputs);
        forms.array.push_back(std::move(object));
    }
    return forms;
}

std::string_view detect_framework(const page::AnalyzedPage& page) {
    const Json& data = page.inline_data;
    const std::string_view html = page.html;
    if (has_key(data, "__NEXT_DATA__") || has_key(data, "__next_f"))
        return "next.js";
    if (has_key(data, "__NUXT__") || has_key(data, "__NUXT_DATA__"))
        return "nuxt";
    if (has_key(data, "__remixContext"))
        return "remix";
    if (has_key(data, "__ACGH_DATA__"))
        return "apple-cms";
    if (contains_any(html, {"astro-island", "data-astro-cid"}))
        return "astro";
    if (contains_any(html, {"__sveltekit", "svelte-kit"}))
        return "svelte";
    if (contains_any(html, {" ng-version="}))
        return "angular";
    if (contains_any(html, {"__VUE__", "__VUE_SSR_CONTEXT__", R"(data-server-rendered="true")", " data-v-"}))
        return "vue";
    if (contains_any(html, {"data-reactroot", "react.production", "react.development"}))
        return "react";
    return "vanilla";
}

Json cookies_to_json(const page::AnalyzedPage& page, const net::CookieJar& jar) {
    const std::vector<net::ResponseCookie> stored = jar.matching(page.url);
    // The response's own come first. One that the jar refused (a foreign domain, Secure over http) is listed as the
    // response set it; one that it took, as the jar holds it now, which is as a script left it, or not at all once
    // deleted.
    std::vector<const net::ResponseCookie*> listed;
    for (const net::ResponseCookie& cookie : page.cookies) {
        if (!is_kept_by_a_jar(cookie, page.url)) {
            listed.push_back(&cookie);
            continue;
        }
        const auto held = std::ranges::find_if(stored, [&](const net::ResponseCookie& each) {
            return std::tie(each.name, each.domain, each.path, each.host_only) ==
                   std::tie(cookie.name, cookie.domain, cookie.path, cookie.host_only);
        });
        if (held != stored.end())
            listed.push_back(&*held);
    }
    for (const net::ResponseCookie& cookie : stored)
        listed.push_back(&cookie);
    return listed_cookies_to_json(listed, page.url);
}

Json response_cookies_to_json(const page::AnalyzedPage& page) {
    std::vector<const net::ResponseCookie*> listed;
    for (const net::ResponseCookie& cookie : page.cookies)
        listed.push_back(&cookie);
    return listed_cookies_to_json(listed, page.url);
}

PageSnapshot page_snapshot_for_diff(std::string title, std::string_view text, const page::ActionList& actions,
                                    const Json& forms) {
    PageSnapshot snapshot{.title = std::move(title), .text_digest = blake3_hex(text)};
    // Where the thread's page has a room, the copies of the actions' refs and names, the pairs that sort them, and the
    // records of the forms with their controls, are asked for first.
    const auto form_inputs = [](const Json& form) {
        const Json* inputs = form.is_object() ? find_member(form, "inputs") : nullptr;
        return inputs && inputs->is_array() ? inputs : nullptr;
    };
    if (page::PageRoom* const room = page::PageRoom::here()) {
        using Pair = std::pair<std::string_view, std::string_view>;
        size_t bytes = actions.size() * (sizeof(PageSnapshot::Action) + sizeof(Pair));
        for (const page::ActionEntry& action : actions)
            bytes += page::heap_bytes(action.ref) + (action.name ? page::heap_bytes(*action.name) : 0);
        if (forms.is_array()) {
            bytes += forms.size() * sizeof(FormRecord);
            for (const Json& form : forms)
                bytes += form_inputs(form) ? form_inputs(form)->size() * sizeof(Pair) : 0;
        }
        room->reserve(bytes);
    }
    snapshot.actions.reserve(actions.size());
    for (const page::ActionEntry& action : actions)
        snapshot.actions.push_back({action.ref, action.name});

    Blake3 hasher;
    feed(hasher, {"title", std::string_view("\0", 1), snapshot.title, "\x01"});
    feed(hasher, {"text", std::string_view("\0", 1), text, "\x01"});
    feed(hasher, {"actions", std::string_view("\0", 1)});
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    pairs.reserve(snapshot.actions.size());
    for (const PageSnapshot::Action& action : snapshot.actions)
        pairs.emplace_back(action.ref, action.name ? std::string_view(*action.name) : std::string_view());
    std::ranges::sort(pairs);
    for (const auto& [ref, name] : pairs)
        feed(hasher, {ref, std::string_view("\0", 1), name, "\x01"});

    feed(hasher, {"forms", std::string_view("\0", 1)});
    if (forms.is_array()) {
        std::vector<FormRecord> records;
        records.reserve(forms.size());
        for (const Json& form : forms) {
            FormRecord record{string_member(form, "ref"), string_member(form, "action"), string_member(form, "method")};
            if (const Json* inputs = form_inputs(form)) {
                record.inputs.reserve(inputs->size());
                for (const Json& input : *inputs)
                    record.inputs.emplace_back(string_member(input, "name"), string_member(input, "ref"));
            }
            std::ranges::sort(record.inputs);
            records.push_back(std::move(record));
        }
        std::ranges::sort(records);
        for (const FormRecord& record : records) {
            const std::string_view zero("\0", 1);
            feed(hasher, {record.ref, zero, record.action, zero, record.method, zero});
            for (const auto& [name, ref] : record.inputs)
                feed(hasher, {name, zero, ref, zero});
            feed(hasher, {"\x01"});
        }
    }
    snapshot.content_hash = "blake3:" + hasher.hex();

    Blake3 forms_hasher;
    hash_canonical_json(forms_hasher, forms);
    snapshot.forms_digest = forms_hasher.hex();
    return snapshot;
}

Json diff_page_snapshots(const PageSnapshot& snapshot) {
    Json added = page::list_of(snapshot.actions.size(), [&](size_t index) {
        const PageSnapshot::Action& action = snapshot.actions[index];
        return Json{{"name", action.name.value_or("")}, {"ref", action.ref}};
    });
    return {{"since_matched", false},
            {"actions_added", std::move(added)},
            {"actions_removed", Json::array()},
            {"forms_changed", false},
            {"text_changed", false},
            {"title_changed", false}};
}

} // namespace mavo::agent
