#include "base/json.h"
#include "base/number.h"
#include "base/text.h"
#include "cli/deadline.h"
#include "cli/envelope.h"
#include "cli/output.h"
#include "cli/verbs/verbs.h"
#include "search/run.h"

namespace mavo::cli {

namespace {

constexpr std::string_view USAGE =
    "usage: mavo search <query> [--limit N] [--engines mojeek,brave,marginalia,ddg,ddg-lite,searxng,wiki] "
    "[--searx-url URL] [--timeout DUR]";
constexpr size_t MAX_LIMIT = 100;

struct SearchOptions {
    std::optional<std::string> query;
    std::optional<std::vector<search::SearchEngine>> engines;
    size_t limit = 30;
    std::optional<std::string> searx_url;
    std::optional<uint64_t> timeout_ms;
};

Result<SearchOptions> parse_search_options(Args args) {
    SearchOptions options;
    for (ArgReader words(args); !words.done();) {
        const auto value = [&]() -> Result<std::string> {
            if (auto text = words.optional_value())
                return std::move(*text);
            return fail("{} requires a value", words.flag());
        };
        if (words.take("--limit")) {
            const std::string text = TRY(value());
            const auto limit = parse_u64(text);
            if (!limit)
                return fail("--limit must be an integer, got `{}`", escape_control_characters(text));
            if (*limit == 0)
                return fail("--limit must be >= 1");
            options.limit = std::min<uint64_t>(*limit, MAX_LIMIT);
        } else if (words.take("--engines")) {
            options.engines = TRY(search::parse_search_engines(TRY(value())));
        } else if (words.take("--searx-url")) {
            options.searx_url = TRY(value());
        } else if (words.take("--timeout")) {
            options.timeout_ms = TRY(with_prefix("--timeout: ", parse_duration(TRY(value()))));
        } else if (words.take("--json")) {
        } else if (words.take("-h") || words.take("--help")) {
            return fail("{}", USAGE);
        } else if (const std::string& word = words.next(); word.size() >= 2 && word.starts_with("--")) {
            return fail("unknown flag: {}\n\n{}", escape_control_characters(word), USAGE);
        } else if (options.query) {
            return fail("unexpected positional `{}` — only one <query> allowed\n\n{}", escape_control_characters(word),
                        USAGE);
        } else {
            options.query = word;
        }
    }
    if (!options.query)
        return fail("{}", USAGE);
    if (trim(*options.query).empty())
        return fail("<query> must not be empty");
    return options;
}

ExitCode search_verb(Args args) {
    auto options = parse_search_options(args);
    if (!options) {
        const std::string& message = options.error().message;
        return emit_usage_error(message.contains("must not be empty") ? "empty_query" : "invalid_argument", message)
            .error();
    }
    search::SearchRequest request{
        .query = std::move(*options->query),
        .limit = options->limit,
        .searx_url = options->searx_url ? options->searx_url : search::searx_url_from_environment(),
        .timeout_ms = options->timeout_ms,
    };
    if (options->engines) {
        request.engines = std::move(*options->engines);
    } else {
        request.engines = search::default_search_engines();
        if (request.searx_url)
            request.engines.push_back(search::SearchEngine::Searxng);
    }

    const search::SearchRun run = search::run_search(request);
    for (const std::string& note : run.notes)
        print_error("{}", note);
    print_json_pretty(run.output);

    const Json* results = find_member(run.output, "results");
    const Json* knowledge = find_member(run.output, "knowledge");
    const Json* blocked = find_member(run.output, "blocked");
    const bool no_results = !results || !results->is_array() || results->empty();
    if (no_results && (!knowledge || knowledge->is_null()) && blocked && !blocked->is_null()) {
        std::vector<std::string> names;
        if (blocked->is_array()) {
            for (const Json& name : *blocked) {
                if (name.is_string())
                    names.push_back(name.get<std::string>());
            }
        }
        return failure("search: every backend was blocked ({}); see errors[] in the output", join(names, ", ")).error();
    }
    return ExitCode::Success;
}

} // namespace

ExitCode cmd_search(Args args) {
    return run_with_verb_deadline("search", [args] { return search_verb(args); });
}

} // namespace mavo::cli
