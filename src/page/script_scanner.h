#pragma once

#include "base/json.h"

#include <string>
#include <string_view>

// Finds data in the source of a script without running it, in time linear in its size.
namespace mavo::page {

/// What is left of the source text that values may still be parsed from: JSON grows to some ten times its text once
/// parsed, so what a page makes of it is bounded by its text. A value whose text does not fit is left out.
class SourceBudget {
public:
    explicit SourceBudget(size_t bytes) : left_(bytes) {}

    /// Whether a text of that size may be parsed; it counts from then on.
    bool take(size_t bytes) {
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
