/*
 * Checks how signing keys are created, shown and protected, partly through the executable's
 * identity subcommands and partly by calling the library directly. Every test runs in the
 * fixture's own temporary folder, so relative key paths land there. Two tests set sixteen
 * processes against each other, as a key must be created once and then stay as it is whoever else
 * tries. Others feed damaged files to show and check both the explanation and that the file is
 * left unchanged.
 */
#include "base/base64.h"
#include "files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mavo::test {
namespace {

using testing::HasSubstr;
using testing::Not;

using Identity = ArtifactFiles;

// The environment for runs that encrypt or decrypt a key. The test of damaged keys also checks
// that this phrase never turns up in stderr.
const std::map<std::string, std::string> PASSPHRASE = {{"MAVO_KEY_PASSPHRASE", "correct horse"}};

TEST_F(Identity, InitWritesAKeyThatOnlyItsOwnerReadsAndThatShowReadsBack) {
    struct Case {
        Words flags;
        std::map<std::string, std::string> env;
        size_t size;
        bool encrypted;
    };
    // A bare key is 32 bytes and an encrypted one 89. The --legacy case also has a passphrase in
    // its environment and must still write a bare key, so the flag wins.
    for (const auto& [flags, env, size, encrypted] :
         {Case{{"--plaintext"}, {}, 32, false}, Case{{"--legacy"}, PASSPHRASE, 32, false},
          Case{{}, PASSPHRASE, 89, true}}) {
        // Two cases share the size 32, so the flag goes into the path as well: keys/32--plaintext,
        // keys/32--legacy and keys/89. None of these folders exists yet, so init has to create
        // them.
        const std::string path = fmt::format("keys/{}{}/identity.key", size, flags.empty() ? "" : flags[0]);
        // The path is given twice and the last one counts, as the reported path confirms.
        Words args = {"identity", "init", "--path", "ignored", "--path", path};
        args.insert(args.end(), flags.begin(), flags.end());
        const Outcome made = mavo(args, env);
        ASSERT_EQ(made.status, 0) << made;
        EXPECT_EQ(made.json()["encrypted"], encrypted);
        EXPECT_EQ(made.json()["path"], path);
        EXPECT_EQ(made.json()["algorithm"], "Ed25519");

        const std::string bytes = dir_.read(path);
        ASSERT_EQ(bytes.size(), size) << path;
        struct stat status{};
        ASSERT_EQ(stat(dir_.path(path).c_str(), &status), 0);
        // The mask keeps the permission bits alone: read and write for the owner, nothing for
        // group and others.
        EXPECT_EQ(status.st_mode & 0777, 0600);
        // The memory bytes 00 4c 00 00 read as 0x4c00 = 19456 KiB, and the passes 02 00 00 00 as
        // 2. The explicit length 13 is needed because the literal contains zero bytes, and without
        // it the string would end after the kind.
        if (encrypted) {
            // Magic, kind, then Argon2id's memory in KiB and its passes, little-endian.
            EXPECT_EQ(bytes.substr(0, 13), std::string("MVQ2\x01\x00\x4c\x00\x00\x02\x00\x00\x00", 13));
        } else {
            // A bare key file is the secret seed itself, so neither of its usual text forms may
            // appear in what init prints.
            for (const std::string& seed : {encode_base64(bytes), encode_hex(bytes)})
                EXPECT_THAT(made.out + made.err, Not(HasSubstr(seed)));
        }

        const Outcome shown = mavo({"identity", "show", "--path", path}, env);
        ASSERT_EQ(shown.status, 0) << shown;
        // Show prints what init printed, apart from the encrypted flag.
        Json expected = made.json();
        expected.erase("encrypted");
        EXPECT_EQ(shown.json(), expected);
    }
}

TEST_F(Identity, InitNeverReplacesAKey) {
    ASSERT_EQ(mavo({"identity", "init", "--plaintext"}).status, 0);
    const std::string before = dir_.read("mavo-local-data/identity.key");
    // The refusal does not depend on the environment: a passphrase is no reason to replace the
    // bare key with an encrypted one.
    for (const auto& env : {std::map<std::string, std::string>{}, PASSPHRASE}) {
        const Outcome again = mavo({"identity", "init", "--plaintext"}, env);
        EXPECT_EQ(again.status, 1);
        EXPECT_EQ(again.out, "");
        EXPECT_EQ(again.err, "identity already exists at `mavo-local-data/identity.key` — refusing to overwrite. "
                             "Delete it explicitly if you want to rotate.\n");
    }
    // Something other than a file at the path is in the way as well. The key's bytes are compared
    // last, after all three refused runs.
    std::filesystem::create_directory(dir_.path("folder"));
    EXPECT_EQ(mavo({"identity", "init", "--plaintext", "--path", "folder"}).status, 1);
    EXPECT_EQ(dir_.read("mavo-local-data/identity.key"), before);
}

// For init, MAVO_KEY_PLAINTEXT does not stand in for the --plaintext flag, although it does let
// open and read create a bare key. The refusal comes before the data folder is made.
TEST_F(Identity, InitWithoutAPassphraseWritesNothing) {
    const Outcome outcome = mavo({"identity", "init"}, {{"MAVO_KEY_PASSPHRASE", ""}, {"MAVO_KEY_PLAINTEXT", "1"}});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "no passphrase available: set MAVO_KEY_PASSPHRASE or run interactively (or pass "
                           "--plaintext to store the key unencrypted)\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.path("mavo-local-data")));
}

TEST_F(Identity, ShowExplainsAKeyItCannotOpenAndLeavesItAlone) {
    ASSERT_EQ(mavo({"identity", "init", "--path", "k"}, PASSPHRASE).status, 0);
    const std::string key = dir_.read("k");
    // Puts the given bytes in the key file, expects show to fail without printing anything on
    // stdout or altering the file, and returns stderr for the caller to match.
    const auto show = [&](std::string_view bytes, std::map<std::string, std::string> env) {
        dir_.write("k", bytes);
        const Outcome outcome = mavo({"identity", "show", "--path", "k"}, env);
        EXPECT_EQ(outcome.status, 1) << outcome;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(dir_.read("k"), bytes);
        EXPECT_THAT(outcome.err, Not(HasSubstr("correct horse")));
        return outcome.err;
    };
    // Replaces one byte and keeps the length, so the damaged key gets past the length check and
    // reaches the later ones.
    const auto with_byte = [&](size_t at, char byte) { return key.substr(0, at) + byte + key.substr(at + 1); };

    EXPECT_THAT(show(key, {}), HasSubstr("passphrase is required: set MAVO_KEY_PASSPHRASE"));
    EXPECT_THAT(show(key, {{"MAVO_KEY_PASSPHRASE", "correct horsf"}}),
                HasSubstr("the passphrase is wrong or the file is damaged"));
    // Flipping the lowest bit guarantees a changed byte whatever the random contents are. Damage
    // to any of the three parts reads the same as a wrong passphrase.
    for (const size_t at : {size_t{20}, size_t{45}, size_t{80}}) // salt, nonce, ciphertext
        EXPECT_THAT(show(with_byte(at, static_cast<char>(key[at] ^ 1)), PASSPHRASE),
                    HasSubstr("the passphrase is wrong or the file is damaged"));
    // Byte 8 is the highest of the little-endian memory field in bytes 5 to 8. Setting it to 0x40
    // asks for 0x40004c00 KiB, more than a tebibyte, which has to be refused before the derivation
    // tries to allocate it. Byte 4 is the kind.
    EXPECT_THAT(show(with_byte(8, 0x40), PASSPHRASE), HasSubstr("too costly a key derivation"));
    EXPECT_THAT(show(with_byte(4, 0x02), PASSPHRASE), HasSubstr("unknown kind 0x02"));
    // The cut key still begins with its magic and is therefore measured against 89. The files
    // without the magic, the empty one included, are measured against the 32 of a bare seed.
    EXPECT_EQ(show(key.substr(0, 88), PASSPHRASE),
              "failed to load identity at `k`: identity key file `k` has wrong length: expected 89, got 88\n");
    EXPECT_EQ(show(std::string(31, 'x'), PASSPHRASE),
              "failed to load identity at `k`: identity key file `k` has wrong length: expected 32, got 31\n");
    EXPECT_THAT(show("", PASSPHRASE), HasSubstr("expected 32, got 0"));
    // A device has no length to tell: the message says where the read gave up, not that it stopped there.
    const Outcome device = mavo({"identity", "show", "--path", "/dev/zero"});
    // The device never reaches an end, so the reader has to stop by itself once it has more than
    // the longest key, 89 bytes.
    EXPECT_EQ(device.status, 1) << device;
    EXPECT_EQ(device.err, "failed to load identity at `/dev/zero`: identity key file `/dev/zero` has wrong length: "
                          "expected 32, got more than 89\n");
}

TEST_F(Identity, ArgumentsAreCheckedWordByWord) {
    constexpr std::string_view USAGE = "usage: mavo identity <init|show> [--path <p>] [--plaintext]\n";
    struct Case {
        Words args;
        std::string err;
    };
    // Usage is printed only when the subcommand is missing or unknown; a bad flag gets one line
    // about that flag. --plaintext belongs to init, so show refuses it.
    for (const auto& [args, err] : {
             Case{{"identity"}, std::string(USAGE)},
             Case{{"identity", "initx"}, "unknown identity subcommand: initx\n" + std::string(USAGE)},
             Case{{"identity", "init", "word"}, "unknown flag `word`\n"},
             Case{{"identity", "show", "--plaintext"}, "unknown flag `--plaintext`\n"},
             Case{{"identity", "show", "--path"}, "--path needs a value\n"},
         }) {
        const Outcome outcome = mavo(args);
        EXPECT_EQ(outcome.status, 2) << args.back();
        EXPECT_EQ(outcome.err, err);
        EXPECT_EQ(outcome.out, "");
    }
}

TEST_F(Identity, OfSixteenRacingInitsOneWinsAndTheOthersLeaveItsKey) {
    // All sixteen are started before the first is waited for; starting and waiting in turn would
    // leave no race.
    std::vector<std::unique_ptr<Process>> racers;
    for (int index = 0; index < 16; ++index) {
        racers.push_back(std::make_unique<Process>(Words{mavo_executable(), "identity", "init", "--path", "k"},
                                                   RunOptions{.env = PASSPHRASE, .directory = dir_.path()}));
    }
    std::vector<Outcome> winners;
    for (auto& racer : racers) {
        if (Outcome outcome = racer->wait(); outcome.status == 0)
            winners.push_back(std::move(outcome));
        else
            EXPECT_EQ(outcome.status, 1) << outcome;
    }
    // An assertion, because the next check reads winners[0]. The key on disk must be the one the
    // winner reported, not one that a loser wrote over it.
    ASSERT_EQ(winners.size(), 1);
    EXPECT_EQ(mavo({"identity", "show", "--path", "k"}, PASSPHRASE).json()["public_key"],
              winners[0].json()["public_key"]);
    // Only the key may remain in the folder, so losers have to remove whatever they wrote on the
    // way.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1) << "temporary files are left";
}

TEST_F(Identity, ProcessesThatCreateAKeyOnFirstUseAllEndWithTheWinnersKey) {
    // Without a passphrase the key is stored bare, which allow_plaintext permits; with one it is
    // encrypted. Each kind gets its own folder, so both rounds start without a key.
    for (const std::optional<std::string_view> passphrase : {std::optional<std::string_view>(), {"pass"}}) {
        const std::string path = dir_.path(passphrase ? "encrypted/identity.key" : "bare/identity.key");
        std::vector<pid_t> children;
        for (int index = 0; index < 16; ++index) {
            const pid_t child = fork();
            // The child tells the parent how it went by exit code: 10 if it created the key, 0 if
            // it loaded an existing one, 1 on failure. Its public key goes into a file named after
            // its index. It leaves by _exit, so it neither carries on with the test run nor runs
            // the destructors that belong to the parent, such as that of the temporary folder.
            if (child == 0) {
                const auto loaded = artifact::load_or_create_identity(path, passphrase, /*allow_plaintext=*/true);
                const bool wrote =
                    loaded && write_file_atomically(fmt::format("{}.{}", path, index), loaded->identity.public_key());
                _exit(wrote ? (loaded->creation_notice ? 10 : 0) : 1);
            }
            children.push_back(child);
        }
        int created = 0;
        for (const pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_NE(WEXITSTATUS(status), 1);
            created += WEXITSTATUS(status) == 10;
        }
        // Unlike racing inits, the processes that lose here succeed with the winner's key. One
        // child reports a creation, and all sixteen public keys must match the key on disk.
        EXPECT_EQ(created, 1);
        const std::string key = artifact::decode_identity_key_file(path, passphrase).value().public_key();
        for (int index = 0; index < 16; ++index)
            EXPECT_EQ(contents_of(fmt::format("{}.{}", path, index)), key);
    }
}

// Calls the library without a passphrase and without permission for a bare key. The message has to
// offer each way out, and the key's parent folder must not be created on the way to the refusal.
TEST_F(Identity, NoKeyNoPassphraseAndNoPlaintextFlagCreateNothing) {
    const std::string path = dir_.path("data/identity.key");
    const auto refused = artifact::PlatSigner::prepare({.key = path});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              fmt::format("failed to load or create signing identity at `{}`: identity: there is no identity key yet, "
                          "and no passphrase to encrypt a new one with (set MAVO_KEY_PASSPHRASE to encrypt, "
                          "MAVO_KEY_PLAINTEXT=1 for a bare seed, or --no-sign)",
                          path));
    EXPECT_FALSE(std::filesystem::exists(dir_.path("data")));
}

} // namespace
} // namespace mavo::test
