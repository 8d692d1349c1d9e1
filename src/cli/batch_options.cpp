/*
 * Builds one BatchOptions from the words of a `batch` command line and from standard input, and
 * parses the durations that its timeout flags take. Words are scanned left to right, so flags may
 * stand before, between or after the URLs, and a later flag overrides an earlier one that sets the
 * same option. Standard input is read only after every word has been accepted, so a bad flag fails
 * without waiting on a pipe. The check for an empty URL list and the default worker count come
 * last, since they depend on what both sources and the verb turned out to be.
 */
#include "cli/batch_options.h"

#include "base/file.h"
#include "base/number.h"
#include "base/text.h"
#include "cli/output.h"

#include <unistd.h>

#include <algorithm>

namespace mavo::cli {

namespace {

// In each entry of `UNITS` exactly one of the two scales is nonzero, and the parser chooses its
// arithmetic by whether `seconds` is 0. An entry with both at zero would make it divide by zero.
struct Unit {
    std::string_view suffix;
    /// Nanoseconds of one, below a second; seconds of one, from a second up.
    uint64_t nanos;
    uint64_t seconds;
};

// Tested in this order: "ms" and "us" before the bare "s".
constexpr Unit UNITS[] = {{"ms", 1'000'000, 0}, {"us", 1'000, 0}, {"m", 0, 60}, {"s", 0, 1}};

// The message comes first and the usage follows on the next line, so callers pass their message
// without a line feed.
std::unexpected<Error> usage_failure(std::string_view message) {
    return std::unexpected(Error{fmt::format("{}\n{}", message, BATCH_USAGE)});
}

/// A standard input that is closed reads as empty.
Result<std::string> read_urls_input() {
    auto text = read_standard_input();
    if (!text && text.error().kind == std::errc::bad_file_descriptor)
        return std::string();
    if (!text)
        return fail("{}", text.error().message);
    return std::move(*text);
}

} // namespace

// The suffix is cut off and what remains must parse as a whole by `parse_u64`. User text is
// escaped before it goes into a message, so that control characters do not reach the terminal raw.
Result<BatchDuration> parse_batch_duration(std::string_view text) {
    const auto* unit = std::ranges::find_if(UNITS, [&](const Unit& each) { return text.ends_with(each.suffix); });
    if (unit == std::end(UNITS))
        return fail("invalid duration `{}`: need a unit (ms, us, s, m), e.g. `5s`", escape_control_characters(text));
    const std::string_view number = text.substr(0, text.size() - unit->suffix.size());
    const auto value = parse_u64(number);
    if (!value)
        return fail("invalid duration number `{}` in `{}`: {}", escape_control_characters(number),
                    escape_control_characters(text), value.error().message);
    if (unit->seconds == 0) {
        // Dividing first keeps the whole value from ever being multiplied, so no input overflows
        // here. For "1500ms" `per_second` is 1000, which gives 1 second and 500 * 1'000'000 =
        // 500'000'000 nanoseconds; the remainder stays below one second and so fits 32 bits.
        const uint64_t per_second = 1'000'000'000 / unit->nanos;
        return BatchDuration{*value / per_second, static_cast<uint32_t>(*value % per_second * unit->nanos)};
    }
    uint64_t seconds = 0;
    // Only minutes can overflow, as seconds are multiplied by 1: the largest count of minutes that
    // fits is 307'445'734'561'825'860.
    if (__builtin_mul_overflow(*value, unit->seconds, &seconds))
        return fail("duration `{}` too large", escape_control_characters(text));
    return BatchDuration{seconds, 0};
}

Result<BatchOptions> parse_batch_args(Args args) {
    BatchOptions options;
    bool verb_seen = false;
    // Empty until the flag is seen, because the default depends on the verb, which may come after
    // other flags.
    std::optional<uint64_t> parallel;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--parallel")) {
            const auto value = words.optional_value();
            if (!value)
                return usage_failure("--parallel needs a value");
            const auto count = parse_u64(*value);
            if (!count)
                return usage_failure(fmt::format("--parallel: invalid usize `{}`: {}",
                                                 escape_control_characters(*value), count.error().message));
            if (*count == 0)
                return usage_failure("--parallel must be >= 1");
            // The notice names the count as it was asked for: 40 is reported as 40 and then runs
            // as 32. It is no failure, unlike a count of 0.
            if (*count > BATCH_MAX_PARALLEL)
                print_error("--parallel clamped from {} to hard max {}", *count, BATCH_MAX_PARALLEL);
            parallel = std::min(*count, BATCH_MAX_PARALLEL);
        } else if (words.take("--timeout") || words.take("--timeout-per-url")) {
            // Both spellings share this branch, and the messages below name the flag through this
            // string.
            const std::string flag(words.flag());
            const auto value = words.optional_value();
            if (!value)
                return usage_failure(flag + " needs a value");
            const auto duration = parse_batch_duration(*value);
            if (!duration)
                return usage_failure(flag + ": " + duration.error().message);
            options.per_url_timeout = *duration;
        } else if (words.take("--fail-fast")) {
            options.fail_fast = true;
        } else if (words.take("--continue-on-error")) {
            options.fail_fast = false;
        } else if (words.take("--include")) {
            options.include = words.optional_value();
            if (!options.include)
                return usage_failure("--include needs a value");
        } else if (words.take("--js-fetch")) {
            options.allow_js_fetch = true;
        } else if (const std::string& word = words.next(); word.size() >= 2 && word.starts_with("--")) {
            // A bare "--" is refused here too, while a word with a single dash, such as "-x", goes
            // on and is taken as a URL.
            return usage_failure(fmt::format("unknown flag `{}`", escape_control_characters(word)));
        } else if (!verb_seen && options.urls.empty() && (word == "open" || word == "read")) {
            // The verb counts once, and only before the first URL. In `read open` the second word
            // is a URL, as is `read` in `example read`.
            verb_seen = true;
            options.verb = word == "read" ? BatchVerb::Read : BatchVerb::Open;
        } else {
            options.urls.push_back(word);
        }
    }

    // A pipe is read even when the arguments hold URLs.
    if (!isatty(STDIN_FILENO)) {
        const auto input = read_urls_input();
        if (!input)
            return usage_failure("stdin read failed: " + input.error().message);
        for (std::string_view line : split(*input, '\n')) {
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            // Trimming comes before the tests, so an indented "#" line is still a comment and a
            // line of blanks is still empty. The line is a view into `input`, so the list takes
            // its own copy.
            line = trim(line);
            if (!line.empty() && !line.starts_with('#'))
                options.urls.emplace_back(line);
        }
    }
    if (options.urls.empty())
        return usage_failure("no URLs given");
    // A count from the flag is already within 1 to 32 here. Without one, `read`, whose rows each
    // build an engine, gets 2 workers and `open` gets 8.
    options.parallel = parallel.value_or(options.verb == BatchVerb::Read ? 2 : 8);
    return options;
}

} // namespace mavo::cli
