#include "agent/stamp.h"
#include "artifact/stamp_input.h"
#include "base/text.h"
#include "cli/artifact_input.h"
#include "cli/output.h"
#include "cli/plat_flags.h"
#include "cli/signing.h"
#include "cli/verbs/verbs.h"

#include <algorithm>
#include <memory>

namespace mavo::cli {

namespace {

constexpr std::string_view SKIP_ADVICE = "pass `--no-verify-input` to skip this check";

/// Refuses a plat that is not as it was made, before anything of it is run.
OrExit<> verify_input_plat(const std::string& word, const Json& plat) {
    const auto matches = artifact::plat_hash_matches(plat);
    if (!matches)
        return usage_error("run: cannot verify input plat integrity: {}; {}", matches.error().message, SKIP_ADVICE);
    if (!*matches) {
        const std::string embedded = plat.at("plat_hash").get<std::string>();
        const std::string recomputed = artifact::plat_hash(plat);
        print_error("run: input plat integrity check failed (embedded {}, recomputed {}); refusing to replay a "
                    "tampered plat — {}",
                    escape_control_characters(embedded), recomputed, SKIP_ADVICE);
        const std::string message =
            fmt::format("input plat `{}` integrity check failed: embedded plat_hash {} does not match recomputed {}; "
                        "refused",
                        word, embedded, recomputed);
        print_json_pretty(Json{{"ok", false},
                               {"error",
                                {{"code", "plat_integrity_mismatch"},
                                 {"embedded", embedded},
                                 {"message", message},
                                 {"recomputed", recomputed},
                                 {"source", word}}}});
        return Exit(ExitCode::Failure);
    }
    const artifact::PlatSigStatus status = artifact::verify_inline_plat_signature(plat);
    using enum artifact::PlatSigStatus::Kind;
    if (status.kind != Valid && status.kind != Unsigned) {
        return failure("run: input plat carries an invalid inline signature ({}); refusing to replay a tampered plat "
                       "— {}",
                       status.debug_form(), SKIP_ADVICE);
    }
    return {};
}

std::string status_text(const Json* status) {
    return status && status->is_string() ? escape_control_characters(status->get_ref<const std::string&>())
                                         : "(missing)";
}

/// What differs between the recorded steps and the replayed ones: their number, and each one's status and observation.
std::vector<std::string> compare_steps(const Json& recorded, const Json& replayed) {
    std::vector<std::string> mismatches;
    if (recorded.size() != replayed.size()) {
        mismatches.push_back(
            fmt::format("run: step-count mismatch — recorded {}, re-executed {}", recorded.size(), replayed.size()));
    }
    const auto same = [](const Json* a, const Json* b) { return a && b ? *a == *b : a == b; };
    for (size_t i = 0; i < std::min(recorded.size(), replayed.size()); ++i) {
        const Json* old_status = find_member(recorded[i], "status");
        const Json* new_status = find_member(replayed[i], "status");
        if (!same(old_status, new_status)) {
            mismatches.push_back(fmt::format("run: step {} status mismatch — recorded {}, re-executed {}", i,
                                             status_text(old_status), status_text(new_status)));
        }
        if (!same(find_member(recorded[i], "observed"), find_member(replayed[i], "observed"))) {
            mismatches.push_back(fmt::format("run: step {} observed mismatch — recorded and re-executed differ "
                                             "(compare `steps[{}].observed` in input vs output plats)",
                                             i, i));
        }
    }
    return mismatches;
}

uint64_t recorded_seed(const Json& plat) {
    const Json* seed = find_member(plat, "seed");
    return seed && seed->is_number_unsigned() ? seed->get<uint64_t>() : 0;
}

} // namespace

ExitCode cmd_run(Args args) {
    std::vector<std::string> words(args.begin(), args.end());
    const bool no_verify_input = std::erase(words, "--no-verify-input") > 0;
    const SigningFlags signing = TRY(parse_signing_flags(words));
    const RunFlags flags = TRY(parse_run_flags(signing.rest, "run"));
    const std::string text = TRY(read_file_or_stdin(flags.input));
    const Json value = TRY(parse_input_json(flags.input, text));
    if (!no_verify_input)
        TRY(verify_input_plat(flags.input, value));
    const artifact::StampInput input = TRY(or_report(artifact::load_stamp_input(value), ExitCode::Usage, "run: "));

    const Json* recorded_cassette = find_member(value, "cassette");
    if (!recorded_cassette) {
        return usage_error("run: input plat carries no `cassette` field — `run` is the cassette-replay verb and "
                           "requires one (deterministic mode must not fall back to live network); use `mavo stamp "
                           "<plan>` to mint a fresh plat against the live web instead");
    }
    auto cassette = TRY(
        or_report(net::Cassette::from_json(*recorded_cassette), ExitCode::Usage, "run: malformed cassette in plat: "));

    // Signed again when the input was, or when it or the flags name a lineage.
    artifact::SigningOptions options = signing.options;
    const std::string* lineage = find_string(value, "lineage");
    if (!options.lineage && lineage)
        options.lineage = *lineage;
    if (!signing.options.lineage && !lineage && !value.contains("sig"))
        options.no_sign = true;
    const artifact::PlatSigner signer = TRY(prepare_plat_signer(options, artifact::PlatSigner::Advice::OwnLine));

    // Every request is answered from the cassette; one that it lacks fails its step.
    const net::FetchEngine fetcher({.mode = net::CassetteMode::Replay, .cassette = std::move(cassette)});
    const uint64_t seed = flags.seed.value_or(recorded_seed(value));
    const agent::PlanRunOutcome run = agent::execute_plan_actions(seed, input.entry_url, fetcher, input.actions);

    std::vector<std::string> mismatches;
    if (const Json* steps = find_member(value, "steps"); steps && steps->is_array())
        mismatches = compare_steps(*steps, run.steps);
    for (const std::string& mismatch : mismatches)
        print_error("{}", mismatch);

    Json plat = agent::build_plat(run, input.entry_url, input.plan, seed, *recorded_cassette, "run");
    signer.finish(plat, input.entry_url.href());
    print_json_pretty(plat);
    return mismatches.empty() && run.completed ? ExitCode::Success : ExitCode::Failure;
}

} // namespace mavo::cli
