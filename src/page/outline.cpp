#include "page/outline.h"

#include "base/ascii.h"
#include "base/format.h"

#include <span>

namespace mavo::page {

html::NodeId outline_root(const html::Document& document) {
    const html::NodeId body = document.find_first(html::Name::Body);
    return body != html::NO_NODE ? body : document.document_element();
}

void append_slug_words(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (!is_ascii_alnum(text[i])) {
            ++i;
            continue;
        }
        // A whole run is copied at once and lowered in place.
        const size_t begin = i;
        while (i < text.size() && is_ascii_alnum(text[i]))
            ++i;
        const size_t at = out.size();
        out.append(text.substr(begin, i - begin));
        for (char& character : std::span(out).subspan(at))
            character = to_ascii_lower(character);
        out += '-';
    }
}

std::string slugify(std::string_view text) {
    std::string slug;
    append_slug_words(slug, text);
    slug.resize(std::min(slug.size(), MAX_SLUG_SIZE));
    if (slug.ends_with('-'))
        slug.pop_back();
    return slug.empty() ? "section" : slug;
}

void Outline::open_section(uint8_t level, std::string_view slug) {
    while (!open_.empty() && open_.back().level >= level)
        open_.pop_back();
    std::string wanted(open_.empty() ? "" : path());
    wanted.append(1, '/').append(slug);
    open_.push_back({level, claim(wanted)});
}

std::string_view Outline::claim(const std::string& path) {
    auto claimed = last_numbers_.try_emplace(path, 1);
    for (size_t& number = claimed.first->second; !claimed.second;)
        claimed = last_numbers_.try_emplace(fmt::format("{}-{}", path, ++number), 1);
    return claimed.first->first;
}

} // namespace mavo::page
