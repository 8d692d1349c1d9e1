#include "agent/read.h"

#include "base/text.h"
#include "cli/deadline.h"
#include "cli/fetch.h"
#include "cli/inject_script.h"
#include "cli/output.h"
#include "cli/page_result.h"
#include "cli/read_include.h"
#include "cli/signing.h"
#include "cli/verbs/verbs.h"
#include "page/page_json.h"

namespace mavo::cli {

namespace {

constexpr std::string_view SHORT_USAGE =
    "usage: mavo read [--include ...] [--since <prev_hash>] [--best-effort] [--inject-script JS|@FILE]... "
    "[--complete] [--js-fetch] [--lineage LABEL] [--no-sign] [--timeout DUR] <url>";
constexpr std::string_view LONG_USAGE =
    "usage: mavo read [--include text,forms,cookies,console,framework,scripts] [--since <prev_hash>] [--best-effort] "
    "[--inject-script JS|@FILE]... [--complete] [--js-fetch] [--lineage LABEL] [--no-sign] [--timeout DUR] <url>";

struct ReadFlags {
    std::optional<std::string> url;
    uint64_t timeout_ms = DEFAULT_TIMEOUT_MS;
    std::optional<std::string> include;
    std::optional<std::string> since;
    agent::ReadOptions read;
    artifact::ReceiptOptions receipt;
    artifact::SigningOptions signing;
};

OrExit<ReadFlags> parse_read_flags(Args args) {
    ReadFlags flags;
    for (ArgReader words(args); !words.done();) {
        if (TRY(parse_receipt_flag(words, flags.receipt))) {
            continue;
        } else if (words.take("--timeout")) {
            flags.timeout_ms = TRY(parse_timeout_value(words));
        } else if (words.take("--include")) {
            flags.include = TRY(words.value("needs a value (comma-separated list)"));
        } else if (words.take("--since")) {
            flags.since = TRY(words.value("needs a content_hash value (e.g. blake3:abc...)"));
        } else if (words.take("--inject-script")) {
            const std::string value = TRY(words.value("needs a value (inline JS or @filepath)"));
            flags.read.inject_scripts.push_back(TRY(or_report(load_inject_script(value), ExitCode::Usage)));
        } else if (words.take("--lineage")) {
            flags.signing.lineage = TRY(words.value("needs a value (a label to group plats under one TOFU pin)"));
        } else if (words.take("--no-sign")) {
            flags.signing.no_sign = true;
        } else if (words.take("--complete") || words.take("--auto-scroll")) {
            flags.read.complete = true;
        } else if (words.take("--js-fetch")) {
            flags.read.js_fetch = true;
        } else if (words.take("--no-js-fetch")) {
            flags.read.js_fetch = false;
        } else if (words.take("--best-effort")) {
            flags.read.best_effort = true;
        } else {
            TRY(take_single_url(words.next(), flags.url, LONG_USAGE));
        }
    }
    if (!flags.url)
        return usage_error("{}", SHORT_USAGE);
    flags.signing.key = flags.receipt.key;
    return flags;
}

/// The page JSON of the fetched page, with what describes its content taken from the page its scripts left. Shown
/// forms and text are taken out of `read`.
Json read_result(agent::ReadPage& read, const ReadInclude& include, bool since, const net::CookieJar& jar) {
    if (!read.hydrated) {
        Json result = page::page_to_json(read.fetched);
        add_partial_info(result, read.fetched, shape_of(read.fetched), read.scripts, false, cuts_of(read.fetched));
        return result;
    }
    page::AnalyzedPage& hydrated = *read.hydrated;
    SurfaceCuts cuts = cuts_of(hydrated);
    // The fetched page's own outline, actions, metadata and text give way to these, and are not held beside them.
    read.fetched.tree = std::move(hydrated.tree);
    read.fetched.actions = std::move(hydrated.actions);
    read.fetched.metadata = std::move(hydrated.metadata);
    std::string().swap(read.fetched.text);
    const PageShape shape = shape_of(read.fetched);
    Json result = page::page_to_json(read.fetched);

    if (include.text)
        result["text"] = std::move(hydrated.text);
    if (include.forms)
        result["forms"] = std::move(read.forms.array);
    if (include.cookies)
        result["cookies"] = agent::cookies_to_json(read.fetched, jar);
    if (include.console)
        result["console"] = web::console_entries_to_json(read.console);
    if (include.framework)
        result["framework"] = agent::detect_framework(read.fetched);
    if (include.scripts)
        result["scripts"] = read.script_report.to_json();

    result["content_hash"] = read.snapshot->content_hash;
    result["delta"] = since ? agent::diff_page_snapshots(*read.snapshot) : Json();
    // The inline data shown is that of the page as fetched.
    cuts.markup = cuts.markup || read.fetched.markup_cut;
    cuts.nodes = cuts.nodes || read.fetched.nodes_cut;
    cuts.inline_data = read.fetched.inline_data_cut;
    cuts.console = read.console_cut;
    add_partial_info(result, read.fetched, shape, read.scripts, read.forms.cut, cuts);
    result["lazy_hints"] = agent::lazy_hints_to_json(read.hints);
    if (read.settle)
        result["scroll"] = agent::settle_report_to_json(*read.settle);
    return result;
}

ExitCode read_verb(Args args) {
    const ReadFlags flags = TRY(parse_read_flags(args));
    const Url url = TRY(validate_page_url(*flags.url));
    const ReadInclude include = TRY(parse_include_flag(flags.include));

    const net::FetchEngine fetcher = build_page_client(flags.timeout_ms);
    const FetchAttempt attempt{.url = *flags.url, .timeout_ms = flags.timeout_ms};
    auto read = agent::read_page(fetcher, *flags.url, flags.read);
    if (!read) {
        const agent::ReadError& error = read.error();
        switch (error.kind) {
        case agent::ReadError::Kind::Fetch: return attempt.report(*error.fetch);
        case agent::ReadError::Kind::EngineCreation:
            return failure("failed to create JS engine: {}", error.script->message);
        case agent::ReadError::Kind::Load:
        case agent::ReadError::Kind::Wait: return failure("{}", escape_control_characters(error.script->message));
        }
    }
    // A warning may quote what the page's script threw.
    for (const std::string& warning : read->warnings)
        print_error("{}", escape_control_characters(warning));

    Json result = read_result(*read, include, flags.since.has_value(), *fetcher.jar());
    result["plat_hash"] = artifact::plat_hash(result);
    // Only a page that is to be signed needs the identity, so a failed fetch is told as such, and creates no key.
    const artifact::PlatSigner signer = TRY(prepare_plat_signer(flags.signing));
    signer.finish(result, *flags.url);
    if (read->hydrated)
        TRY(write_receipt(flags.receipt, fetcher, url));
    return print_result(result);
}

} // namespace

ExitCode cmd_read(Args args) {
    return run_with_verb_deadline("read", [args] { return read_verb(args); });
}

} // namespace mavo::cli
