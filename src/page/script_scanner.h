#pragma once

#include "base/json.h"

#include <string>
#include <string_view>

// Finds data in the source of a script without running it, in time linear in its size.
namespace mavo::page {

/// Appends the string of each `self.__next_f.push([1, "..."])`, the form in which Next.js streams a page.
void append_pushed_chunks(std::string& payload, std::string_view script);

/// Adds each `path = JSON.parse("...")` and then each `path = {...}` whose value is JSON to the object `data`, under
/// the dotted form of its path. A key that `data` already has keeps its value.
void add_assigned_data(Json& data, std::string_view script);

} // namespace mavo::page
