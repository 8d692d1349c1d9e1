#include "artifact/key_store.h"
#include "base/json.h"
#include "base/text.h"
#include "cli/output.h"
#include "cli/prompt.h"
#include "cli/verbs/verbs.h"

#include <unistd.h>

namespace mavo::cli {

namespace {

using artifact::SigningIdentity;

constexpr std::string_view USAGE = "usage: mavo identity <init|show> [--path <p>] [--plaintext]";

struct IdentityOptions {
    std::string path = artifact::DEFAULT_KEY_PATH;
    bool plaintext = false;
};

OrExit<IdentityOptions> parse_identity_options(ArgReader& words, bool accepts_plaintext) {
    IdentityOptions options;
    while (!words.done()) {
        if (words.take("--path"))
            options.path = TRY(words.value());
        else if (accepts_plaintext && (words.take("--plaintext") || words.take("--legacy")))
            options.plaintext = true;
        else
            return usage_error("unknown flag `{}`", escape_control_characters(words.peek()));
    }
    return options;
}

Json describe(const SigningIdentity& identity, const std::string& path) {
    return {{"path", path},
            {"public_key", identity.public_key()},
            {"fingerprint", identity.fingerprint()},
            {"algorithm", artifact::SIGNATURE_ALGORITHM}};
}

OrExit<Secret> ask_for_new_passphrase() {
    if (!isatty(STDIN_FILENO)) {
        return failure("no passphrase available: set MAVO_KEY_PASSPHRASE or run interactively (or pass --plaintext to "
                       "store the key unencrypted)");
    }
    Secret passphrase = TRY(or_report(prompt_for_secret("Passphrase for new identity key: "), ExitCode::Failure,
                                      "failed to read passphrase: "));
    if (passphrase.size() == 0)
        return failure("passphrase must not be empty (or pass --plaintext)");
    const Secret confirmation = TRY(or_report(prompt_for_secret("Confirm passphrase: "), ExitCode::Failure,
                                              "failed to read passphrase confirmation: "));
    if (confirmation.view() != passphrase.view())
        return failure("passphrases did not match");
    return passphrase;
}

ExitCode init_identity(const IdentityOptions& options) {
    if (access(options.path.c_str(), F_OK) == 0) {
        return failure(
            "identity already exists at `{}` — refusing to overwrite. Delete it explicitly if you want to rotate.",
            escape_control_characters(options.path));
    }
    std::optional<Secret> typed;
    auto passphrase = options.plaintext ? std::nullopt : artifact::env_key_passphrase();
    if (!options.plaintext && !passphrase)
        passphrase = typed.emplace(TRY(ask_for_new_passphrase())).view();

    const auto identity = SigningIdentity::generate();
    TRY(or_report(write_identity_key_no_clobber(options.path, identity, passphrase), ExitCode::Failure,
                  fmt::format("failed to save identity to `{}`: ", escape_control_characters(options.path))));
    Json result = describe(identity, options.path);
    result["encrypted"] = !options.plaintext;
    return print_result(result);
}

ExitCode show_identity(const IdentityOptions& options) {
    const auto identity =
        TRY(or_report(artifact::decode_identity_key_file(options.path), ExitCode::Failure,
                      fmt::format("failed to load identity at `{}`: ", escape_control_characters(options.path))));
    return print_result(describe(identity, options.path));
}

} // namespace

ExitCode cmd_identity(Args args) {
    ArgReader words(args);
    if (words.take("init"))
        return init_identity(TRY(parse_identity_options(words, /*accepts_plaintext=*/true)));
    if (words.take("show"))
        return show_identity(TRY(parse_identity_options(words, /*accepts_plaintext=*/false)));
    if (words.done())
        return usage_error("{}", USAGE);
    return usage_error("unknown identity subcommand: {}\n{}", escape_control_characters(words.peek()), USAGE);
}

} // namespace mavo::cli
