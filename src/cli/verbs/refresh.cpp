#include "agent/stamp.h"
#include "artifact/stamp_input.h"
#include "base/text.h"
#include "cli/artifact_input.h"
#include "cli/envelope.h"
#include "cli/output.h"
#include "cli/plat_flags.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

namespace {

constexpr std::string_view USAGE = "usage: mavo refresh [--seed N] [--timeout DUR] <plat.plat|->";

struct RefreshFlags {
    std::optional<uint64_t> seed;
    uint64_t timeout_ms = DEFAULT_TIMEOUT_MS;
    std::optional<std::string> input;
};

OrExit<RefreshFlags> parse_refresh_flags(Args args) {
    if (args.empty())
        return usage_error("{}", USAGE);
    RefreshFlags flags;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--timeout")) {
            flags.timeout_ms = TRY(parse_timeout_value(words));
        } else if (words.take("--help") || words.take("-h")) {
            print_line("{}", USAGE);
            return Exit(ExitCode::Success);
        } else if (words.take("--seed")) {
            flags.seed = TRY(parse_seed_value(words));
        } else if (const std::string& word = words.next(); word.starts_with("--")) {
            return usage_error("unknown flag `{}`", escape_control_characters(word));
        } else if (flags.input) {
            return usage_error("unexpected positional `{}`", escape_control_characters(word));
        } else {
            flags.input = word;
        }
    }
    if (!flags.input)
        return usage_error("{}", USAGE);
    return flags;
}

} // namespace

ExitCode cmd_refresh(Args args) {
    const RefreshFlags flags = TRY(parse_refresh_flags(args));
    const std::string& word = *flags.input;
    const auto text = read_file_or_stdin(word);
    if (!text)
        return emit_kind_error("invalid_input", fmt::format("cannot read `{}`", escape_control_characters(word)));
    auto value = parse_json_with_unique_keys(*text, artifact::ARTIFACT_DEPTH_LIMIT,
                                             artifact::artifact_memory_limit(text->size()));
    if (!value)
        return emit_kind_error("invalid_input", fmt::format("`{}` is not valid JSON: {}",
                                                            escape_control_characters(word), value.error().message));
    const std::string* input_hash = find_string(*value, "plat_hash");
    if (!input_hash)
        return emit_kind_error("no_plat_hash", "input has no `plat_hash` field — refresh needs a stamped plat");
    auto input = artifact::load_stamp_input(*value);
    if (!input)
        return emit_kind_error("no_plan", input.error().message);

    // The same plat again, if the site is the same: its lineage and seed, and no signature, which would differ.
    artifact::SigningOptions options{.no_sign = true};
    if (const std::string* lineage = find_string(*value, "lineage"))
        options.lineage = *lineage;
    std::optional<uint64_t> seed = flags.seed;
    if (const Json* recorded = find_member(*value, "seed"); !seed && recorded && recorded->is_number_unsigned())
        seed = recorded->get<uint64_t>();
    const auto signer = artifact::PlatSigner::prepare(options);
    if (!signer)
        return emit_kind_error("stamp_failed", signer.error().message);

    const Json live = agent::stamp_plan_to_plat(seed, flags.timeout_ms, *input, *signer);
    if (const std::string* error = find_string(live, "error"))
        return emit_kind_error("stamp_partial", *error);
    const std::string& live_hash = live.at("plat_hash").get_ref<const std::string&>();
    const bool drifted = live_hash != *input_hash;

    Json result = {{"ok", true}, {"drifted", drifted}, {"input_plat_hash", *input_hash}, {"live_plat_hash", live_hash}};
    if (drifted) {
        const Json* old_plan = find_member(*value, "plan");
        const Json* new_plan = find_member(live, "plan");
        result["diff"] = {{"plan_identical", old_plan && new_plan ? *old_plan == *new_plan : old_plan == new_plan}};
    }
    print_json_pretty(result);
    if (!drifted)
        return ExitCode::Success;
    print_error("drift detected: plat_hash changed");
    return ExitCode::Failure;
}

} // namespace mavo::cli
