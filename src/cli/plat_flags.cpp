/*
 * Parses the command-line words of the signing and run verbs, each in one pass over an ArgReader.
 * A flag is tried before a word is taken as anything else, and a flag's value is consumed with it,
 * so it can't be mistaken for an input. Signing flags pass unknown words on to the caller, while
 * run flags refuse them.
 */
#include "cli/plat_flags.h"

#include "base/number.h"
#include "base/text.h"
#include "cli/output.h"

namespace mavo::cli {

OrExit<SigningFlags> parse_signing_flags(Args args) {
    SigningFlags flags;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--key"))
            flags.options.key = TRY(words.value("needs a value (path to the Ed25519 identity key)"));
        else if (words.take("--lineage"))
            flags.options.lineage = TRY(words.value("needs a value (a label to group plats under one TOFU pin)"));
        else if (words.take("--no-sign"))
            flags.options.no_sign = true;
        else
            flags.rest.push_back(words.next());
    }
    return flags;
}

OrExit<uint64_t> parse_seed_value(ArgReader& words) {
    const std::string text = TRY(words.value());
    // The word is escaped because the message quotes it as the user typed it, control characters
    // included.
    return or_report(parse_u64(text), ExitCode::Usage,
                     fmt::format("--seed: invalid u64 `{}`: ", escape_control_characters(text)));
}

OrExit<RunFlags> parse_run_flags(Args args, std::string_view verb) {
    const auto usage = [&] {
        return usage_error("usage: mavo {} [--seed N] [--timeout DUR] <file.json|plat-hash|->", verb);
    };
    RunFlags flags;
    std::optional<std::string> input;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--timeout")) {
            flags.timeout_ms = TRY(parse_timeout_value(words));
        } else if (words.take("--seed")) {
            flags.seed = TRY(parse_seed_value(words));
        } else if (const std::string& word = words.next(); word.size() >= 2 && word.starts_with("--")) {
            // A lone "-" is too short to get here and becomes the input, but "--" by itself is
            // reported as an unknown flag.
            return usage_error("unknown flag `{}`", escape_control_characters(word));
        } else if (input) {
            // A second input is an error rather than a replacement: `a.json b.json` is refused at
            // `b.json`.
            return usage_error("unexpected positional `{}`", escape_control_characters(word));
        } else {
            input = word;
        }
    }
    if (!input)
        return usage();
    flags.input = std::move(*input);
    return flags;
}

} // namespace mavo::cli
