#include "page/outline.h"

#include "base/ascii.h"
#include "base/format.h"

#include <array>
#include <cstdint>

namespace mavo::page {

html::NodeId outline_root(const html::Document& document) {
    const html::NodeId body = document.find_first(html::Name::Body);
    return body != html::NO_NODE ? body : document.document_element();
}

namespace {

/// What each byte becomes in a slug: an ASCII letter in lower case, a digit as it is, anything else 0.
constexpr auto SLUG_CHARACTERS = [] {
    std::array<char, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        if (is_ascii_alnum(static_cast<char>(byte)))
            table[byte] = to_ascii_lower(static_cast<char>(byte));
    }
    return table;
}();

} // namespace

void append_slug_words(std::string& out, std::string_view text) {
    // Each character gives at most itself, and a "-" ends each run: at most one and a half bytes for each.
    const size_t at = out.size();
    out.resize_and_overwrite(at + text.size() + (text.size() + 1) / 2, [&](char* buffer, size_t) {
        char* end = buffer + at;
        bool in_run = false;
        for (const char character : text) {
            const char slug = SLUG_CHARACTERS[static_cast<uint8_t>(character)];
            if (slug != 0)
                *end++ = slug;
            else if (in_run)
                *end++ = '-';
            in_run = slug != 0;
        }
        if (in_run)
            *end++ = '-';
        return static_cast<size_t>(end - buffer);
    });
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
