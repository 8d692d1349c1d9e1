#pragma once

#include "js/runtime.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mavo::web {

/// Hands `init` to `normalizer`, a global function of the support scripts that turns every shape of init a
/// constructor takes (pairs, records, iterables, forms) into an array of [name, value] arrays, and visits each of
/// those in order. `owner` names the class in the message for a missing normalizer, which only a page that deleted
/// it can cause.
js::Result<> for_each_init_pair(js::Runtime& runtime, std::string_view owner, std::string_view normalizer,
                                const js::Value& init, const std::function<js::Result<>(const js::Value& pair)>& visit);

using StringPairs = std::vector<std::pair<std::string, std::string>>;

/// What `entries()`, `keys()` and `values()` of a class of names and values give, made from a copy of its pairs.
std::vector<std::vector<std::string>> pair_entries(StringPairs pairs);
std::vector<std::string> pair_names(StringPairs pairs);
std::vector<std::string> pair_values(StringPairs pairs);

} // namespace mavo::web
