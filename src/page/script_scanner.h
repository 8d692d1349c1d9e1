#pragma once

#include "base/json.h"

#include <string>
#include <string_view>

// Finds data in the source of a script without running it, in time linear in its size.
namespace mavo::page {

/// What is left of the memory that values parsed from a page's source may take. JSON of a few bytes a value grows to
/// some twenty times its text once parsed, and prose to little more than its text, so a text is reckoned at its bytes
/// and `VALUE_BYTES` for each value it may hold. A value whose reckoning does not fit is left out.
class SourceBudget {
public:
    /// About what one array element or object member takes once parsed, its own text aside.
    static constexpr size_t VALUE_BYTES = 64;

    explicit SourceBudget(size_t bytes) : left_(bytes) {}

    /// What the text is reckoned at: its bytes, and `VALUE_BYTES` for the outermost value and for each comma and
    /// opening bracket outside its strings, of which there is one at least for each value it holds.
    static size_t reckon(std::string_view text);

    /// Whether a value may be parsed from `text`; its reckoning counts from then on.
    bool take(std::string_view text) {
        const size_t bytes = reckon(text);
        if (bytes > left_) {
            cut_ = true;
            return false;
        }
        left_ -= bytes;
        return true;
    }
    /// Whether a value was left out.
    bool cut() const { return cut_; }

private:
    size_t left_;
    bool cut_ = false;
};

/// Appends the string of each `self.__next_f.push([1, "..."])`, the form in which Next.js streams a page.
void append_pushed_chunks(std::string& payload, std::string_view script);

/// Adds each `path = JSON.parse("...")` and then each `path = {...}` whose value is JSON to the object `data`, under
/// the dotted form of its path. A key that `data` already has keeps its value. The text of each value is taken from
/// `budget` before it is parsed.
void add_assigned_data(Json& data, std::string_view script, SourceBudget& budget);

} // namespace mavo::page
