#include "agent/open.h"

#include "base/number.h"
#include "base/text.h"
#include "cli/deadline.h"
#include "cli/fetch.h"
#include "cli/inject_script.h"
#include "cli/output.h"
#include "cli/page_result.h"
#include "cli/signing.h"
#include "cli/verbs/verbs.h"
#include "page/explore.h"
#include "page/page_json.h"

namespace mavo::cli {

namespace {

constexpr std::string_view SHORT_USAGE =
    "usage: mavo open [--explore-links N] [--link-cap M] [--inject-script JS|@FILE]... [--timeout DUR] <url>";
constexpr std::string_view LONG_USAGE =
    "usage: mavo open [--explore-links N] [--link-cap M] [--inject-script JS|@FILE]... [--receipt PATH [--key PATH] "
    "[--mode deterministic|recording|live] [--seed N]] [--lineage LABEL] [--no-sign] [--timeout DUR] <url>";

struct OpenFlags {
    std::optional<std::string> url;
    uint64_t timeout_ms = DEFAULT_TIMEOUT_MS;
    agent::OpenOptions open;
    artifact::ReceiptOptions receipt;
    artifact::SigningOptions signing;
};

OrExit<uint64_t> parse_count(ArgReader& words, std::string_view type, uint64_t max) {
    const std::string flag(words.flag());
    const std::string text = TRY(words.value());
    auto value = parse_u64(text);
    if (value && *value > max)
        value = fail("number too large to fit in target type");
    return or_report(value, ExitCode::Usage,
                     fmt::format("{}: invalid {} `{}`: ", flag, type, escape_control_characters(text)));
}

OrExit<OpenFlags> parse_open_flags(Args args) {
    if (args.empty())
        return usage_error("{}", SHORT_USAGE);
    OpenFlags flags;
    for (ArgReader words(args); !words.done();) {
        if (TRY(parse_receipt_flag(words, flags.receipt))) {
            continue;
        } else if (words.take("--timeout")) {
            flags.timeout_ms = TRY(parse_timeout_value(words));
        } else if (words.take("--no-sign")) {
            flags.signing.no_sign = true;
        } else if (words.take("--lineage")) {
            flags.signing.lineage = TRY(words.value("needs a value (a label to group plats under one TOFU pin)"));
        } else if (words.take("--link-cap")) {
            const uint64_t cap = TRY(parse_count(words, "usize", UINT64_MAX));
            if (cap > page::MAX_LINK_CAP)
                print_error("--link-cap clamped from {} to hard max {}", cap, page::MAX_LINK_CAP);
            flags.open.link_cap = std::min(cap, page::MAX_LINK_CAP);
        } else if (words.take("--explore-links")) {
            flags.open.explore_depth = static_cast<uint8_t>(TRY(parse_count(words, "u8", UINT8_MAX)));
        } else if (words.take("--inject-script")) {
            const std::string value = TRY(words.value("needs a value (inline JS or @filepath)"));
            flags.open.inject_scripts.push_back(TRY(or_report(load_inject_script(value), ExitCode::Usage)));
        } else {
            TRY(take_single_url(words.next(), flags.url, LONG_USAGE));
        }
    }
    if (!flags.url)
        return usage_error("{}", LONG_USAGE);
    flags.signing.key = flags.receipt.key;
    return flags;
}

/// The page JSON of the static page, and what injected scripts made of it.
Json open_result(const agent::OpenedPage& opened) {
    Json result = page::page_to_json(opened.page);
    SurfaceCuts cuts = cuts_of(opened.page);
    if (const auto& hydrated = opened.hydrated) {
        cuts.markup = cuts.markup || hydrated->markup_cut;
        cuts.nodes = cuts.nodes || hydrated->nodes_cut;
        cuts.console = hydrated->console_cut;
    }
    add_partial_info(result, opened.page, shape_of(opened.page), opened.scripts, false, cuts);
    if (const auto& hydrated = opened.hydrated) {
        if (hydrated->title)
            result["title"] = *hydrated->title;
        result["text"] = page::text_value(hydrated->text);
        result["console"] = web::console_entries_to_json(hydrated->console);
    }
    return result;
}

ExitCode open_verb(Args args) {
    const OpenFlags flags = TRY(parse_open_flags(args));
    const Url url = TRY(validate_page_url(*flags.url));

    const net::FetchEngine fetcher = build_page_client(flags.timeout_ms);
    const FetchAttempt attempt{.url = *flags.url, .timeout_ms = flags.timeout_ms};
    auto opened = agent::open_page(fetcher, *flags.url, flags.open);
    if (!opened) {
        const agent::OpenError& error = opened.error();
        switch (error.kind) {
        case agent::OpenError::Kind::Fetch: return attempt.report(*error.fetch);
        case agent::OpenError::Kind::EngineCreation:
            return failure("failed to create JS engine: {}", error.script->message);
        case agent::OpenError::Kind::Load:
        case agent::OpenError::Kind::Wait: return failure("{}", escape_control_characters(error.script->message));
        }
    }

    Json result = open_result(*opened);
    result["plat_hash"] = artifact::plat_hash(result);
    // Only a page that is to be signed needs the identity, so a failed fetch is told as such, and creates no key.
    const artifact::PlatSigner signer = TRY(prepare_plat_signer(flags.signing));
    signer.finish(result, *flags.url);
    TRY(write_receipt(flags.receipt, fetcher, url));
    return print_result(result);
}

} // namespace

ExitCode cmd_open(Args args) {
    return run_with_verb_deadline("open", [args] { return open_verb(args); });
}

} // namespace mavo::cli
