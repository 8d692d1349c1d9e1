#include "page/text.h"

#include "base/ascii.h"
#include "base/text.h"
#include "html/walk.h"
#include "html/work_budget.h"

#include <array>
#include <cstdint>

namespace mavo::page {

namespace {

/// Whether a byte can begin a white-space character: ASCII white space, and the four bytes that every white-space
/// character beyond ASCII starts with.
constexpr auto MAY_BEGIN_WHITESPACE = [] {
    std::array<bool, 256> table{};
    for (const uint8_t byte : {' ', '\t', '\n', '\v', '\f', '\r'})
        table[byte] = true;
    for (const uint8_t byte : {0xC2, 0xE1, 0xE2, 0xE3})
        table[byte] = true;
    return table;
}();

/// The size of the white-space character that `text` starts with, or 0.
size_t whitespace_size(std::string_view text) {
    const auto lead = static_cast<uint8_t>(text.front());
    if (!MAY_BEGIN_WHITESPACE[lead])
        return 0;
    if (lead < 0x80)
        return 1;
    std::string_view rest = text;
    return is_whitespace(take_code_point(rest)) ? text.size() - rest.size() : 0;
}

/// The size of the start of `text` that is normalised already, which in running text is nearly all of it.
size_t normalized_prefix_size(std::string_view text) {
    size_t word_end = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Most bytes are of words, and the table tells them apart without a call.
        if (const auto byte = static_cast<uint8_t>(text[i]); MAY_BEGIN_WHITESPACE[byte]) {
            if (byte == ' ' && word_end == i)
                continue;
            if (whitespace_size(text.substr(i)) != 0)
                break;
        }
        word_end = i + 1;
    }
    return word_end;
}

} // namespace

void append_words(std::string& out, std::string_view text) {
    while (!text.empty()) {
        if (const size_t size = whitespace_size(text); size != 0) {
            text.remove_prefix(size);
            continue;
        }
        if (!out.empty())
            out += ' ';
        const size_t size = normalized_prefix_size(text);
        out += text.substr(0, size);
        text.remove_prefix(size);
    }
}

std::string normalize_whitespace(std::string_view text) {
    std::string result;
    append_words(result, text);
    return result;
}

std::string abbreviate(std::string_view text, size_t limit) {
    const std::string_view kept = text.size() <= limit ? text : first_code_points(text, limit);
    return kept.size() == text.size() ? std::string(text) : std::string(kept) + "…";
}

std::string element_text(const html::Document& document, html::NodeId element) {
    std::string text;
    for (const html::NodeId node : document.descendants(element)) {
        if (document.is_text(node))
            append_words(text, document.data(node));
    }
    return text;
}

std::string visible_text(const html::Document& document, html::Keeper* keeper) {
    html::WorkBudget budget(keeper);
    std::string text;
    for (html::Walk walk(document, html::DOCUMENT_NODE); walk.next();) {
        if (walk.leaving())
            continue;
        if (document.is_text(walk.node())) {
            // The words take at most what their data does, and a space.
            const std::string_view data = document.data(walk.node());
            budget.make_room(text, data.size() + 1);
            append_words(text, data);
        } else if (is_unrendered(document.name(walk.node())))
            walk.skip_subtree();
    }
    return text;
}

std::string script_text(const html::Document& document, html::NodeId script) {
    std::string text;
    for (const html::NodeId child : document.children(script)) {
        if (document.is_text(child))
            text += document.data(child);
    }
    return text;
}

std::string_view trimmed_attribute(const html::Document& document, html::NodeId element, html::Name name) {
    return trim(document.attribute(element, name).value_or(""));
}

bool attribute_is(const html::Document& document, html::NodeId element, html::Name name, std::string_view keyword) {
    return equals_ignoring_ascii_case(document.attribute(element, name).value_or(""), keyword);
}

} // namespace mavo::page
