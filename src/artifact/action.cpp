/*
 * Converts plan actions between JSON and Action. One table of fields per verb drives both
 * directions, so decoding and encoding agree on the keys. When an action of a plan fails to
 * decode, the refusal is worded anew if the action seems to name its element by a command-line
 * locator.
 */
#include "artifact/action.h"

#include "base/json.h"
#include "base/json_decoder.h"
#include "base/text.h"

namespace mavo::artifact {

namespace {

// Indexed by the position of the verb in VERB_NAMES, so the order here must follow that array and
// the Verb enum.
constexpr std::string_view VARIANT_NAMES[] = {"struct variant Action::Open", "struct variant Action::Click",
                                              "struct variant Action::Fill", "struct variant Action::Submit"};

struct ActionField {
    std::string_view key;
    std::string Action::* member;
};

// Click and Submit share the last return, and a new verb would also land there unless it gets a
// branch of its own.
std::vector<ActionField> fields_of(Verb verb) {
    if (verb == Verb::Open)
        return {{"url", &Action::url}};
    if (verb == Verb::Fill)
        return {{"ref", &Action::ref}, {"value", &Action::value}};
    return {{"ref", &Action::ref}};
}

/// The command-line locator by which an action names its element instead of by a ref, if it does.
std::optional<std::string_view> find_locator_key(const Json& action) {
    const std::string* verb = find_string(action, "verb");
    // With a "ref" present the locator is not what is missing, so the decoder's own message is
    // kept.
    if (!verb || !is_one_of(*verb, {"click", "fill", "submit"}) || find_member(action, "ref"))
        return std::nullopt;
    for (const std::string_view key : {"text", "selector", "aria_label", "aria-label"}) {
        if (find_member(action, key))
            return key;
    }
    return std::nullopt;
}

std::unexpected<Error> explain_refusal(size_t position, const Json& action, const Error& error) {
    if (const auto key = find_locator_key(action)) {
        return fail(
            "action[{}]: canonical plan actions require 'ref' (e.g. '@e7'); '--text', '--selector', "
            "'--aria-label' are CLI-only locator flags resolved at runtime (found '{}'). Plans need stable refs "
            "for replay determinism. Use 'mavo find <url>' or 'mavo read <url>' to discover refs.",
            position, *key);
    }
    return fail("action[{}] doesn't match the canonical schema: {}", position, error.message);
}

} // namespace

Result<> decode_json(const Json& value, Action& action) {
    if (value.is_array() && value.empty())
        return invalid_length(0, "internally tagged enum Action");
    const size_t variant = TRY(decode_tag(value, {"Action", "verb"}, VERB_NAMES));
    action.verb = static_cast<Verb>(variant);
    std::vector<JsonField> fields;
    // The fields refer to the members of `action`, so decoding writes straight into it, and
    // members of other verbs are left as they were.
    for (const auto& [key, member] : fields_of(action.verb))
        fields.push_back(required_field(key, action.*member));
    // Extra keys are refused: {"verb":"click","ref":"@e7","text":"Buy"} fails although its ref is
    // good.
    return decode_record(value, {VARIANT_NAMES[variant], UnknownKeys::Refuse, "verb"}, fields);
}

Json action_to_json(const Action& action) {
    Json object = {{"verb", verb_name(action.verb)}};
    for (const auto& [key, member] : fields_of(action.verb))
        object[key] = action.*member;
    return object;
}

Result<std::vector<Action>> parse_actions(const Json& value) {
    if (!value.is_array())
        return fail("actions must be a JSON array");
    std::vector<Action> actions(value.size());
    // Positions count from 0, so a bad second action is reported as action[1].
    for (size_t position = 0; position < actions.size(); ++position) {
        if (const auto decoded = decode_json(value[position], actions[position]); !decoded)
            return explain_refusal(position, value[position], decoded.error());
    }
    return actions;
}

} // namespace mavo::artifact
