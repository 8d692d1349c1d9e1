/*
 * Verifies an artifact of whichever kind the file turns out to hold and prints one OK or FAIL line
 * for it. parse_verify_args gathers the trust settings, the text is read from the file or from
 * stdin, and the parsed artifact goes with the options to verify_artifact. That call returns a
 * verdict and, apart from it, an optional notice. The exit status follows the verdict alone.
 */
#include "artifact/verify.h"

#include "cli/artifact_input.h"
#include "cli/output.h"
#include "cli/verbs/verbs.h"

namespace mavo::cli {

namespace {

constexpr std::string_view USAGE = R"(usage: mavo verify [--trusted-keys PATH] [--expect-signer FP] [--signer-key PATH]
                   [--known-signers PATH] [--accept-new-signer]
                   [--require-tsa] [--tsa-trusted-roots PATH] <file>

Polymorphic verification: detects whether <file> is a plat, sealed plat,
receipt, action-hash fingerprint, or template and runs the right check.)";

// `file` is empty until a positional word sets it. parse_verify_args does not hand the struct back
// without it, which is why cmd_verify can dereference it untested.
struct VerifyArgs {
    std::optional<std::string> file;
    artifact::VerifyOptions options;
};

OrExit<VerifyArgs> parse_verify_args(Args args) {
    VerifyArgs parsed;
    // A reference into the result, so the trust flags below are written straight into what is
    // returned. A flag given twice keeps its last value.
    artifact::TrustOptions& trust = parsed.options.trust;
    for (ArgReader words(args); !words.done();) {
        if (words.take("--trusted-keys"))
            trust.trusted_keys = TRY(words.value("needs a value (path to JSON allowlist)"));
        else if (words.take("--expect-signer"))
            trust.expect_signer = TRY(words.value("needs a value (a `mavo:<fp>` fingerprint)"));
        else if (words.take("--signer-key"))
            trust.signer_key = TRY(words.value("needs a value (path to a base64 Ed25519 public key)"));
        else if (words.take("--known-signers"))
            trust.known_signers = TRY(words.value("needs a value (path to the TOFU pin store)"));
        else if (words.take("--accept-new-signer"))
            trust.accept_new_signer = true;
        else if (words.take("--require-tsa"))
            parsed.options.require_tsa = true;
        else if (words.take("--tsa-trusted-roots")) // Accepted, though there is no timestamp check to use it.
            TRY(words.value("needs a value (path to PEM)"));
        else
            TRY(take_single_file(words, USAGE, parsed.file));
    }
    if (!parsed.file)
        return usage_error("{}", USAGE);
    return parsed;
}

} // namespace

ExitCode cmd_verify(Args args) {
    const auto [file, options] = TRY(parse_verify_args(args));
    std::string text = TRY(read_file_or_stdin(*file));
    const auto input = TRY(parse_artifact(*file, std::move(text)));

    // The notice can come with either verdict. It is printed first and leaves the exit status as
    // it is.
    const auto [outcome, notice] = artifact::verify_artifact(input, options);
    if (notice)
        print_error("{}", *notice);
    if (outcome) {
        print_line("OK {} {}", kind_label(input.kind), *outcome);
        return ExitCode::Success;
    }
    // A reader that has gone must not turn a refusal into status 0.
    (void)try_print(fmt::format("FAIL {}\n", kind_label(input.kind)));
    // The FAIL line names just the kind; the reason and the exit status come from here.
    return report_refusal(outcome.error());
}

} // namespace mavo::cli
