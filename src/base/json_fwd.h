#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string_view>

// The names alone, for headers that only pass JSON along: base/json.h takes a second to compile.
namespace mavo {

/// A free-form value. Its keys are sorted bytewise.
using Json = nlohmann::json;

/// A typed record. Its keys stay in the order in which they were added; converted to `Json`, they are sorted.
using OrderedJson = nlohmann::ordered_json;

/// Takes a text as it is written, a piece at a time, in order.
using JsonSink = std::function<void(std::string_view)>;

} // namespace mavo
