#pragma once

#include "js/runtime.h"

#include <functional>
#include <string_view>

namespace mavo::web {

/// Hands `init` to `normalizer`, a global function of the support scripts that turns every shape of init a
/// constructor takes (pairs, records, iterables, forms) into an array of [name, value] arrays, and visits each of
/// those in order. `owner` names the class in the message for a missing normalizer, which only a page that deleted
/// it can cause.
js::Result<> for_each_init_pair(js::Runtime& runtime, std::string_view owner, std::string_view normalizer,
                                const js::Value& init, const std::function<js::Result<>(const js::Value& pair)>& visit);

} // namespace mavo::web
