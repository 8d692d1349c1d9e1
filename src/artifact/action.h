#pragma once

#include "base/json_fwd.h"
#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mavo::artifact {

enum class Verb : uint8_t { Open, Click, Fill, Submit };

inline constexpr std::string_view VERB_NAMES[] = {"open", "click", "fill", "submit"};

constexpr std::string_view verb_name(Verb verb) {
    return VERB_NAMES[std::to_underlying(verb)];
}

/// One step of a plan. Its texts are as written: whoever runs it checks them.
struct Action {
    Verb verb = Verb::Open;
    /// For `Open`.
    std::string url;
    /// For the other verbs.
    std::string ref;
    /// For `Fill`.
    std::string value;

    bool operator==(const Action&) const = default;
};

Result<> decode_json(const Json& value, Action& action);

/// An object of "verb" and that verb's fields.
Json action_to_json(const Action& action);

/// Decodes a plan. A failure names the first bad action and explains it.
Result<std::vector<Action>> parse_actions(const Json& value);

} // namespace mavo::artifact
