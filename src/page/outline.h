#pragma once

#include "html/document.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// How headings become section paths. The section tree and the action graph share this, and so agree on the paths.
namespace mavo::page {

inline constexpr size_t MAX_SLUG_SIZE = 40;

/// The element whose descendants have sections: `body` or, in a frameset document, the root element.
html::NodeId outline_root(const html::Document& document);

/// 1 to 6, for a name that `html::is_heading` accepts.
constexpr uint8_t heading_level(html::Name name) {
    return static_cast<uint8_t>(static_cast<uint32_t>(name) - static_cast<uint32_t>(html::Name::H1) + 1);
}

/// Appends the ASCII letters and digits of `text` in lower case, with one "-" after each run of them.
void append_slug_words(std::string& out, std::string_view text);

/// "tips-tricks" for "Tips & Tricks", and "section" for a text without ASCII letters or digits.
std::string slugify(std::string_view text);

/// The sections that are open at one point of a walk in document order.
class Outline {
public:
    /// Closes the sections of `level` and deeper, and opens one. A slug that a sibling has gets the first free number
    /// from "-2" on.
    void open_section(uint8_t level, std::string_view slug);

    /// Of the innermost section; "/" before the first heading.
    std::string_view path() const { return open_.empty() ? std::string_view("/") : open_.back().path; }
    /// How many sections are open, the root not counted.
    size_t depth() const { return open_.size(); }

private:
    struct Section {
        uint8_t level;
        /// A key of `last_numbers_`.
        std::string_view path;
    };

    std::string_view claim(const std::string& path);

    std::vector<Section> open_;
    /// Every path given out, and the last number that was tried after it. Its nodes never move, so the paths of
    /// `open_` stay valid; the paths of many headings share long prefixes, which a sorted map compares at every step.
    std::unordered_map<std::string, size_t> last_numbers_;
};

} // namespace mavo::page
