/*
 * Turns one JSON value into a plan ready to run by telling the accepted shapes apart. An array, or
 * an object's `plan`, goes through load_plan, and an object with the keys of a fingerprint goes
 * through load_fingerprint. Both paths yield the parsed actions, an entry URL and the JSON the
 * actions came from.
 */
#include "artifact/stamp_input.h"

#include "artifact/fingerprint.h"
#include "base/json_decoder.h"
#include "base/text.h"

namespace mavo::artifact {

namespace {

/// The two names are what the two failures call the plan.
Result<StampInput> load_plan(const Json& plan, std::string_view array_name, std::string_view plan_name) {
    auto actions = TRY(with_prefix(fmt::format("{} is not a canonical Action[]: ", array_name), parse_actions(plan)));
    // A list without an `open` and a first `open` whose URL does not parse both end in the failure
    // below.
    if (const auto open = std::ranges::find(actions, Verb::Open, &Action::verb); open != actions.end()) {
        if (auto url = Url::parse(open->url))
            return StampInput{std::move(actions), std::move(*url), plan};
    }
    return fail("{} must start with an `open` action so we know the entry URL", plan_name);
}

Result<StampInput> load_fingerprint(const Json& value) {
    auto fingerprint =
        TRY(with_prefix("looks like a fingerprint but failed to parse: ", from_json<TraceFingerprint>(value)));
    // Checked before the actions and the URL are parsed, so an altered fingerprint is reported as
    // altered and not as a parse error.
    switch (compute_trace_fingerprint(fingerprint)) {
    case FingerprintCheck::Valid: break;
    case FingerprintCheck::Mismatch:
        return fail("fingerprint integrity check failed (file was modified after creation)");
    case FingerprintCheck::WrongAlgorithm:
        return fail("unknown fingerprint algorithm `{}`", escape_control_characters(fingerprint.algorithm));
    case FingerprintCheck::Malformed: return fail("malformed fingerprint: {}", MALFORMED_FINGERPRINT_REASON);
    }
    auto actions = TRY(with_prefix("fingerprint actions are not canonical: ", parse_actions(fingerprint.actions)));
    Url url = TRY(with_prefix("fingerprint url unparseable: ", Url::parse(fingerprint.url)));
    return StampInput{std::move(actions), std::move(url), std::move(fingerprint.actions)};
}

} // namespace

Result<StampInput> load_stamp_input(const Json& value) {
    if (value.is_array())
        return load_plan(value, "plan array", "a bare plan");
    if (!value.is_object())
        return fail("plan input must be a JSON array or object");
    // Tested before `plan`: an object with these two keys and a `plan` is loaded as a fingerprint,
    // and a failure there does not fall back to the plan.
    if (value.contains("trace_id") && value.contains("algorithm"))
        return load_fingerprint(value);
    if (const Json* plan = find_member(value, "plan"))
        return load_plan(*plan, "plat's `plan` field", "plat's `plan`");
    return fail("input is neither a fingerprint, a plat with a `plan` field, nor a bare Action[] array");
}

} // namespace mavo::artifact
