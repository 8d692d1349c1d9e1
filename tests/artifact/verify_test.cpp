/*
 * Runs `mavo verify` on plats, sealed plats, receipts, fingerprints and templates, and compares
 * exit status, standard output and standard error with what is expected. A test writes its files
 * into the fixture's folder, signs them with the fixture's key or another one, and then alters
 * them, the flags or the environment. In these cases status 0 means accepted or help, 1 a verdict
 * against the file, and 2 a command line, file or format that cannot be judged. Signers accepted
 * on first use are pinned in a store inside the folder, so within a test the order of the runs
 * matters.
 */
#include "artifact/signature.h"
#include "base/blake3.h"
#include "files.h"

namespace mavo::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Compared as a whole and expected on standard error, even when help was asked for and the status
// is 0.
constexpr std::string_view HELP = "usage: mavo verify [--trusted-keys PATH] [--expect-signer FP] [--signer-key PATH]\n"
                                  "                   [--known-signers PATH] [--accept-new-signer]\n"
                                  "                   [--require-tsa] [--tsa-trusted-roots PATH] <file>\n"
                                  "\n"
                                  "Polymorphic verification: detects whether <file> is a plat, sealed plat,\n"
                                  "receipt, action-hash fingerprint, or template and runs the right check.\n";

// Carries no `template_hash`, so there is nothing embedded to compare with, and no signature,
// which makes it the example of a file that cannot meet a demand for a signer.
constexpr std::string_view TEMPLATE = R"({"schema":"mavo.template/v0","id":"t","version":"1","domains":["a.example"],)"
                                      R"("steps":[{"verb":"open","url":"https://a.example/"}]})";

class Verify : public ArtifactFiles {
protected:
    // The key file `k` and `identity_` are the same key: what the command signs with `--key k`
    // must be reported under `signer()`.
    Verify() : identity_(make_key("k")) {}

    // Takes the arguments without the verb, which goes in front of them here; `env` holds the
    // variables a case needs.
    Outcome verify(Words args, std::map<std::string, std::string> env = {}) const {
        args.insert(args.begin(), "verify");
        return mavo(std::move(args), std::move(env));
    }

    std::string signer() const { return identity_.fingerprint(); }

    /// Every variant of `value` in which one member, at any depth, is changed or taken away, and one with a member
    /// added to `extended`.
    static std::vector<Json> edits_of(const Json& value, const Json::json_pointer& extended) {
        // Flattening maps the path of each leaf to its value, so a value with n leaves gives 2n +
        // 1 edits. For `{"a":[1,2]}` the leaves are `/a/0` and `/a/1`; changing the first gives
        // `{"a":["x",2]}`, and removing the second gives `{"a":[1]}`. Empty arrays and objects
        // flatten to null and do not come back, so an edit may differ from the original there too.
        std::vector<Json> edits;
        const Json flat = value.flatten();
        for (const auto& [pointer, leaf] : flat.items()) {
            Json changed = flat;
            // A string keeps its type and grows by a letter, so the edit reaches the checks of
            // content; any other leaf becomes a string, which also changes its type.
            changed[pointer] = leaf.is_string() ? Json(leaf.get<std::string>() + "x") : Json("x");
            edits.push_back(changed.unflatten());
            Json removed = flat;
            removed.erase(pointer);
            edits.push_back(removed.unflatten());
        }
        // Made from `value` itself, not from the flat form, so the new member is the sole
        // difference. `extended` must name an object; the empty pointer names the root.
        Json added = value;
        added[extended]["extra"] = 1;
        edits.push_back(added);
        return edits;
    }

    artifact::SigningIdentity identity_;
};

TEST_F(Verify, TheCommandLineIsCheckedBeforeAnyFileIsRead) {
    struct Case {
        Words args;
        int status;
        std::string err;
    };
    // None of these files exists, so an answer other than "cannot read" shows that the arguments
    // were settled first. Help wins over a missing file and over an unknown flag after it. A flag
    // takes the next argument as its value, so `--trusted-keys t.json` leaves no file and ends in
    // the usage text. `-x`, with its single dash, is taken for a file name and gets as far as
    // being read.
    for (const auto& [args, status, err] : {
             Case{{}, 2, std::string(HELP)},
             Case{{"--trusted-keys", "t.json"}, 2, std::string(HELP)},
             Case{{"missing.json", "--help"}, 0, std::string(HELP)},
             Case{{"-h", "--bogus"}, 0, std::string(HELP)},
             Case{{"a.json", "b.json"}, 2, "unexpected extra argument `b.json`; pass a single <file>\n"},
             Case{{"--bogus", "a.json"}, 2, "unknown flag `--bogus`\n" + std::string(HELP)},
             Case{{"a.json", "--trusted-keys"}, 2, "--trusted-keys needs a value (path to JSON allowlist)\n"},
             Case{{"--expect-signer"}, 2, "--expect-signer needs a value (a `mavo:<fp>` fingerprint)\n"},
             Case{{"--signer-key"}, 2, "--signer-key needs a value (path to a base64 Ed25519 public key)\n"},
             Case{{"--known-signers"}, 2, "--known-signers needs a value (path to the TOFU pin store)\n"},
             Case{{"--tsa-trusted-roots"}, 2, "--tsa-trusted-roots needs a value (path to PEM)\n"},
             Case{{"-x"}, 2, "cannot read `-x`: No such file or directory\n"},
         }) {
        const Outcome outcome = verify(args);
        EXPECT_EQ(outcome.status, status) << outcome;
        EXPECT_EQ(outcome.err, err);
        EXPECT_EQ(outcome.out, "");
    }
}

TEST_F(Verify, InputThatIsNoArtifactIsAUsageError) {
    struct Case {
        std::string text;
        std::string err;
    };
    // A byte that cannot occur in UTF-8: the file is refused as unreadable text, before it can be
    // refused as JSON.
    dir_.write("bad.txt", "\xff");
    // No kind is known for these, so there is no `FAIL` line to print and standard output stays
    // empty. In the third case the names alone are not enough: `plat_hash` is no string, and `alg`
    // comes without `content`. For broken JSON the parser's own words follow, hence the comparison
    // of the start only.
    for (const auto& [text, err] : {
             Case{"[]", "artifact root is not a JSON object\n"},
             Case{"{}", "unrecognized artifact: expected a mavo plat, sealed plat, receipt, action-hash fingerprint, "
                        "or template\n"},
             Case{R"({"plat_hash":5,"alg":"a"})", "unrecognized artifact: expected a mavo plat, sealed plat, "
                                                  "receipt, action-hash fingerprint, or template\n"},
             Case{"{", "`-` is not valid JSON: "},
         }) {
        const Outcome outcome = run_mavo({"verify", "-"}, {.input = text, .directory = dir_.path()});
        EXPECT_EQ(outcome.status, 2) << text;
        EXPECT_THAT(outcome.err, StartsWith(err));
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_THAT(verify({"bad.txt"}).err, StartsWith("cannot read `bad.txt`: "));
}

TEST_F(Verify, APlatIsJudgedByItsHashThenItsSignatureThenItsSigner) {
    // Each call overwrites `p.json`, so a verdict belongs to the plat just passed in.
    const auto check = [&](const Json& plat, Words flags = {}) {
        flags.push_back(write("p.json", plat));
        return verify(flags);
    };
    const Json unsigned_plat = plat();
    const std::string hash = unsigned_plat["plat_hash"];

    // Naming a pin store does not demand a signer, unlike `--expect-signer`, `--signer-key` and
    // `--trusted-keys`. An unsigned plat whose hash holds therefore passes, with a warning.
    Outcome outcome = check(unsigned_plat, {"--known-signers", "pins.json"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "OK plat " + hash + "\n");
    EXPECT_THAT(outcome.err, StartsWith("warning: plat is unsigned — integrity verified, authenticity unknown"));

    // The title changes under the old hash. The message must show both values, the recomputed one
    // being the hash of the altered plat.
    Json stale = unsigned_plat;
    stale["title"] = "B";
    outcome = check(stale);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "FAIL plat\n");
    EXPECT_EQ(outcome.err,
              fmt::format("MISMATCH\n  embedded:   {}\n  recomputed: {}\n", hash, artifact::plat_hash(stale)));

    // Pins are kept by lineage, so a signed plat without one passes untracked. This also keeps
    // pins out of the cases below, which all start from this plat.
    const Json no_lineage = plat(&identity_);
    outcome = check(no_lineage);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, fmt::format("OK plat {} signer {} (untracked — no lineage, TOFU skipped)\n",
                                       no_lineage["plat_hash"].get<std::string>(), signer()));
    EXPECT_THAT(outcome.err, StartsWith("warning: signed plat has no `lineage` — cannot pin its signer"));

    // `plat_hash` does not cover `sig`, so the hash still holds here and in the table below, and
    // the answer comes from the signature step. An unknown algorithm gives status 2, not 1: the
    // signature was not judged.
    Json wrong_algorithm = no_lineage;
    wrong_algorithm["sig"]["alg"] = "mavo-plat-sig/v2";
    outcome = check(wrong_algorithm);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "WRONG ALGORITHM: inline `sig.alg` is `mavo-plat-sig/v2`, this binary only knows "
                           "`mavo-plat-sig/v1+ed25519`.\n");

    struct Case {
        std::string_view pointer;
        Json value;
        std::string detail;
    };
    // Null stands for a member taken away. `AAAA` is valid base64 but decodes to 3 bytes, where a
    // key has 32 and a signature 64. The last value, 86 letters and two padding signs, decodes to
    // exactly 64 bytes, so it passes the checks of form and fails in the verification itself.
    for (const auto& [pointer, value, detail] : {
             Case{"/sig", 5, "malformed signature envelope: inline `sig` is not an object"},
             Case{"/sig/public_key", nullptr, "malformed signature envelope: inline `sig` missing `public_key`"},
             Case{"/sig/signature", nullptr, "malformed signature envelope: inline `sig` missing `signature`"},
             Case{"/sig/public_key", "a b", "malformed signature envelope: public_key not base64"},
             Case{"/sig/public_key", "AAAA", "malformed signature envelope: public_key wrong length"},
             Case{"/sig/signature", "AAAA", "malformed signature envelope: signature wrong length"},
             Case{"/sig/signature", std::string(86, 'A') + "==", "signature verification failed"},
         }) {
        Json broken = no_lineage;
        // `substr(5)` cuts off `/sig/`, leaving the bare member name that `erase` wants; a null
        // value may therefore be used only with a pointer directly under `sig`.
        if (value.is_null())
            broken[Json::json_pointer(std::string(pointer))] = 0, broken["sig"].erase(pointer.substr(5));
        else
            broken[Json::json_pointer(std::string(pointer))] = value;
        outcome = check(broken);
        EXPECT_EQ(outcome.status, 1) << pointer;
        EXPECT_EQ(outcome.out, "FAIL plat\n");
        EXPECT_EQ(outcome.err, "INVALID: inline signature does not verify: " + detail + "\n");
    }
}

TEST_F(Verify, AnyEditOfTheSignedBytesFails) {
    // Three ways of signing are tried: a signature inside the plat, an envelope around it, and a
    // receipt. The envelope is sealed from an unsigned plat, so its own signature is the one under
    // test.
    const Json signed_plat = plat(&identity_, "site:x");
    const Json signed_envelope = [&] {
        const Outcome sealed = mavo({"seal", write("plat.json", plat(nullptr, "site:x")), "--key", "k"});
        EXPECT_EQ(sealed.status, 0) << sealed;
        return sealed.json();
    }();
    const Json signed_receipt = read(write_receipt("r.json", "k"));
    ASSERT_EQ(verify({"r.json"}).status, 0);

    // Envelopes and receipts ignore members they do not know, so these are added where they are signed.
    for (const auto& [original, extended] :
         {std::pair{&signed_plat, ""}, {&signed_envelope, "/content"}, {&signed_receipt, "/trace/0"}}) {
        // The unaltered file must pass first, or the failures below would prove nothing. This run
        // uses the default pin store and the edits use `pins.json`, so a pin made here cannot be
        // what refuses an edit.
        ASSERT_EQ(verify({write("a.json", *original)}).status, 0);
        for (Json edit : edits_of(*original, Json::json_pointer(extended))) {
            // Hashing the edit again does not help.
            for (const bool rehash : {false, true}) {
                // An envelope keeps the hash inside `content`, the other kinds at the root. An
                // edit may have removed or replaced `content`, hence the test for an object. The
                // pointer leads into `edit`, so the new hash lands in the file that is written.
                Json* body = edit.contains("content") && edit["content"].is_object() ? &edit["content"] : &edit;
                if (rehash && body->contains("plat_hash"))
                    (*body)["plat_hash"] = artifact::plat_hash(*body);
                // Hashing again can undo an edit: when `plat_hash` itself got an extra letter, the
                // recomputed value is the original one. Such a file is valid, and the checks below
                // would wrongly want it refused.
                if (to_compact_json(edit) == to_compact_json(*original))
                    continue;
                const Outcome outcome = verify({write("a.json", edit), "--known-signers", "pins.json"});
                // Some edits leave a file of no kind at all, which is not a verdict but no pass either.
                EXPECT_NE(outcome.status, 0) << to_compact_json(edit) << "\n" << outcome;
                // The status alone would not show a run that printed an `OK` line and failed
                // afterwards; scripts may read either.
                EXPECT_THAT(outcome.out, testing::Not(StartsWith("OK"))) << to_compact_json(edit);
            }
        }
    }
}

TEST_F(Verify, WhoeverAsksForASignerIsNotSatisfiedByAnUnsignedFile) {
    dir_.write("signer.key", identity_.public_key() + "\n");
    dir_.write("trusted.json", fmt::format(R"(["{}"])", identity_.public_key()));
    const Json unsigned_plat = plat();
    const Json fingerprint = json(R"({"algorithm":"mavo-trace-fp/v1","url":"https://a.example/","actions":[],
        "site_id":"","action_ids":[],"trace_id":"","canonical":""})");
    write("p.json", unsigned_plat);
    dir_.write("t.json", TEMPLATE);

    // Each of the three flags is a demand for a signer, so the unsigned file fails with status 1
    // instead of passing with a warning. The files themselves are sound: without these flags both
    // kinds pass.
    for (const Words& flags :
         {Words{"--expect-signer", signer()}, {"--signer-key", "signer.key"}, {"--trusted-keys", "trusted.json"}}) {
        for (const auto& [file, label] : {std::pair{"p.json", "plat"}, {"t.json", "template"}}) {
            Words args = flags;
            args.push_back(file);
            const Outcome outcome = verify(args);
            EXPECT_EQ(outcome.status, 1) << outcome;
            EXPECT_EQ(outcome.out, fmt::format("FAIL {}\n", label));
            EXPECT_EQ(outcome.err, fmt::format("INVALID: a signer is required but this {} is unsigned\n", label));
        }
    }
    // The allowlist of the environment was not named for a file that cannot be signed.
    const std::map<std::string, std::string> env = {{"MAVO_TRUSTED_KEYS", " trusted.json "}};
    EXPECT_EQ(verify({"p.json"}, env).out, "FAIL plat\n");
    EXPECT_THAT(verify({"t.json"}, env).out, StartsWith("OK template "));
    EXPECT_EQ(verify({"p.json"}, {{"MAVO_TRUSTED_KEYS", " "}}).status, 0);
}

TEST_F(Verify, TrustSourcesAreTakenInTheirOrder) {
    const artifact::SigningIdentity other = make_key("other.key");
    // One key file ends in a line feed and the other does not; both must be read. The allowlist
    // likewise comes in two forms, an object with `keys` and a bare array, and spaces around a key
    // are ignored.
    dir_.write("signer.key", identity_.public_key() + "\n");
    dir_.write("other-signer.key", other.public_key());
    dir_.write("trusted.json", fmt::format(R"({{"keys":[" {} "]}})", identity_.public_key()));
    dir_.write("others.json", fmt::format(R"(["{}"])", other.public_key()));
    dir_.write("empty.json", "[]");
    dir_.write("malformed.json", R"(["a",""])");
    dir_.write("not-a-key", "AAAA");
    write("p.json", plat(&identity_, "site:x"));
    // Built from the hash in the written file, so the line holds for each accepted case below:
    // whichever source vouches for the signer, the output is the same.
    const std::string ok =
        fmt::format("OK plat {} signer {} (trusted)\n", read("p.json")["plat_hash"].get<std::string>(), signer());
    struct Case {
        Words flags;
        int status;
        std::string err;
    };
    // The cases show the order: `--signer-key`, then `--expect-signer`, then `--trusted-keys`,
    // then the environment. In the second one the expected fingerprint is right, yet the key file
    // names another signer and wins; in the fifth the fingerprint wins over an allowlist that
    // lacks the signer. An empty allowlist is a valid file that trusts nobody and gives status 1,
    // while a malformed or missing one gives 2.
    for (const auto& [flags, status, err] : {
             Case{{"--signer-key", "signer.key"}, 0, ""},
             Case{{"--signer-key", "other-signer.key", "--expect-signer", signer()},
                  1,
                  fmt::format("EXPECTED SIGNER {}, GOT {}\n", other.fingerprint(), signer())},
             Case{{"--signer-key", "missing"},
                  2,
                  "--signer-key: failed to read signer-key file `missing`: No such file or directory\n"},
             Case{{"--signer-key", "not-a-key"},
                  2,
                  "--signer-key: `not-a-key` is not a base64-encoded 32-byte Ed25519 public key (expected the "
                  "`public_key` value `mavo identity show` prints)\n"},
             Case{{"--expect-signer", signer(), "--trusted-keys", "others.json"}, 0, ""},
             Case{{"--expect-signer", other.fingerprint()},
                  1,
                  fmt::format("EXPECTED SIGNER {}, GOT {}\n", other.fingerprint(), signer())},
             Case{{"--trusted-keys", "trusted.json"}, 0, ""},
             Case{{"--trusted-keys", "others.json"},
                  1,
                  fmt::format("INVALID: signing pubkey `{}` is not in the trusted-keys allowlist\n",
                              identity_.public_key())},
             Case{{"--trusted-keys", "empty.json"},
                  1,
                  "INVALID: trusted-keys file contains zero entries — no signer can be trusted\n"},
             Case{{"--trusted-keys", "malformed.json"},
                  2,
                  "trusted-keys file `malformed.json` is malformed: entry [1] is an empty string\n"},
             Case{{"--trusted-keys", "missing"},
                  2,
                  "failed to read trusted-keys file `missing`: No such file or directory\n"},
         }) {
        Words args = flags;
        args.push_back("p.json");
        // The environment names a list without this signer in every run, so a case that passes
        // also proves that its flag displaced the variable.
        const Outcome outcome = verify(args, {{"MAVO_TRUSTED_KEYS", "others.json"}});
        EXPECT_EQ(outcome.status, status) << outcome;
        // Even a trust file that cannot be read gives `FAIL plat`: by then the kind of the file is
        // known.
        EXPECT_EQ(outcome.out, status == 0 ? ok : "FAIL plat\n");
        EXPECT_EQ(outcome.err, err);
    }
    // With no flag given the variable decides, and this list does hold the signer.
    EXPECT_EQ(verify({"p.json"}, {{"MAVO_TRUSTED_KEYS", "trusted.json"}}).out, ok);
    EXPECT_FALSE(std::filesystem::exists(dir_.path("mavo-local-data"))) << "a trusted signer is never pinned";
}

TEST_F(Verify, TextOfTheFileIsQuotedWithItsControlCharactersEscaped) {
    // Raw, a line feed would start a line of the file's own, and an escape sequence could erase the one before it.
    dir_.write("twice.json", R"({"a\nb\u001b[31mRED":1,"a\nb\u001b[31mRED":2})");
    Outcome outcome = verify({"twice.json"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, R"(`twice.json` is not valid JSON: duplicate field `a\nb\u001b[31mRED` at line 1 column 43)"
                           "\n");

    // Printed raw, this would erase the line and return to its start, leaving `OK plat forged` on
    // the screen. The lineage is part of a properly signed plat, so the file passes and the text
    // does reach the message.
    const std::string forged = "evil\x1b[2K\rOK plat forged";
    write("forged.json", plat(&identity_, forged));
    outcome = verify({"forged.json"});
    EXPECT_EQ(outcome.status, 0) << outcome;
    EXPECT_EQ(outcome.err,
              fmt::format(R"(note: first contact for lineage evil\u001b[2K\rOK plat forged; pinned signer )"
                          "{} (TOFU — a later signer change for this lineage will fail until you "
                          "--accept-new-signer)\n",
                          signer()));
    // A pin store that names another signer in the same way is quoted so too.
    Json pins = read("mavo-local-data/known_signers.json");
    // The first run pinned the real signer under the raw lineage. With the stored fingerprint
    // replaced, the next run must end in a mismatch, whose message quotes both the lineage and the
    // stored value.
    pins[forged]["fingerprint"] = "mavo:\x1b[2K";
    write("mavo-local-data/known_signers.json", pins);
    outcome = verify({"forged.json"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, testing::StartsWith(R"(SIGNER MISMATCH: lineage evil\u001b[2K\rOK plat forged was )"
                                                 R"(pinned to mavo:\u001b[2K, this plat is signed by )"));

    Json receipt = read(write_receipt("r.json", "k"));
    // The tag is part of what was signed, so the signature no longer holds either; the message
    // shows that the tag is looked at first.
    receipt["canon"] = "jcs\n\x1b[1A";
    write("r.json", receipt);
    outcome = verify({"r.json"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr(R"(INVALID: unsupported canonicalization tag `jcs\n\u001b[1A`)"));
}

TEST_F(Verify, ALineagesFirstSignerIsPinnedAndHeldToIt) {
    const artifact::SigningIdentity other = make_key("other.key");
    // Both plats claim the same lineage under different keys, so whichever is verified first
    // decides the pin.
    write("mine.json", plat(&identity_, "site:x"));
    write("theirs.json", plat(&other, "site:x"));
    const std::string pins = "mavo-local-data/known_signers.json";

    // Nothing vouches for the signer, so the first contact is accepted and recorded. The runs
    // below depend on the store this one writes.
    Outcome outcome = verify({"mine.json"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.out, testing::EndsWith(" (first-use, pinned now)\n"));
    EXPECT_EQ(outcome.err, fmt::format("note: first contact for lineage site:x; pinned signer {} (TOFU — a later "
                                       "signer change for this lineage will fail until you --accept-new-signer)\n",
                                       signer()));
    const Json pinned = read(pins);
    EXPECT_EQ(pinned["site:x"]["public_key"], identity_.public_key());
    EXPECT_EQ(pinned["site:x"]["fingerprint"], signer());
    EXPECT_THAT(pinned["site:x"]["first_seen"].get<std::string>(),
                testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));

    // The same signer again is a match with the pin, so the wording changes from first use to
    // pinned. The other key is then refused, even though its signature is valid.
    EXPECT_THAT(verify({"mine.json"}).out, testing::EndsWith(" (pinned)\n"));
    outcome = verify({"theirs.json"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "FAIL plat\n");
    EXPECT_EQ(outcome.err, fmt::format("SIGNER MISMATCH: lineage site:x was pinned to {}, this plat is signed by {} — "
                                       "refusing (run `mavo verify --accept-new-signer` to re-pin, or --signer-key "
                                       "to check against a known key)\n",
                                       signer(), other.fingerprint()));
    // The flag moves the pin to the new signer instead of adding a second one, so from here on the
    // first signer would be the mismatch.
    outcome = verify({"theirs.json", "--accept-new-signer"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.out, testing::EndsWith(" (pinned)\n"));
    EXPECT_EQ(outcome.err, fmt::format("note: re-pinned lineage site:x from {} to {} (--accept-new-signer)\n", signer(),
                                       other.fingerprint()));
    EXPECT_EQ(read(pins)["site:x"]["fingerprint"], other.fingerprint());

    // A store that is not what it should be is never overwritten.
    for (const std::string_view bad : {"[]", "{", R"({"site:y":{"fingerprint":"f"}})"}) {
        dir_.write("bad.json", bad);
        outcome = verify({"mine.json", "--known-signers", "bad.json"});
        EXPECT_EQ(outcome.status, 2) << bad;
        EXPECT_EQ(outcome.out, "FAIL plat\n");
        EXPECT_THAT(outcome.err, StartsWith("INVALID: known-signers file `bad.json` is malformed: "));
        EXPECT_EQ(dir_.read("bad.json"), bad);
    }
    // Bytes that are no text are reported as every other reader reports them.
    dir_.write("bad.json", "{\"site:\xff\":1}");
    outcome = verify({"mine.json", "--known-signers", "bad.json"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "INVALID: failed to read known-signers file `bad.json`: stream did not contain valid UTF-8\n");
}

TEST_F(Verify, SixteenRacingVerifiesKeepSixteenPins) {
    std::vector<std::unique_ptr<Process>> racers;
    // The processes are all started here and waited for in a second loop, so that they overlap;
    // waiting inside this loop would run them one after another. Each plat has a lineage of its
    // own, and the store and its folder do not exist yet.
    for (int index = 0; index < 16; ++index) {
        const std::string file = write(fmt::format("p{}.json", index), plat(&identity_, fmt::format("site:{}", index)));
        racers.push_back(
            std::make_unique<Process>(Words{mavo_executable(), "verify", "--known-signers", "pins/known.json", file},
                                      RunOptions{.directory = dir_.path()}));
    }
    for (auto& racer : racers) {
        const Outcome outcome = racer->wait();
        EXPECT_EQ(outcome.status, 0) << outcome;
    }
    const Json pins = read("pins/known.json");
    // Each run must add its pin to what the others have stored. Had two of them read the same
    // state and both written it back, the later write would drop the earlier pin and the count
    // would fall below 16.
    EXPECT_EQ(pins.size(), 16);
    for (int index = 0; index < 16; ++index)
        EXPECT_EQ(pins[fmt::format("site:{}", index)]["fingerprint"], signer()) << index;
    // Comparing the bytes with a fresh rendering of the parsed store also pins down its layout and
    // the closing line feed.
    EXPECT_EQ(dir_.read("pins/known.json"), to_pretty_json(pins) + "\n");
}

TEST_F(Verify, ASealedPlatIsJudgedLikeAPlat) {
    const Outcome sealed = mavo({"seal", write("p.json", plat(nullptr, "site:s")), "--key", "k"});
    ASSERT_EQ(sealed.status, 0) << sealed;
    dir_.write("s.json", sealed.out);
    // Taken from the plat before sealing: the envelope must report the same hash, as sealing
    // leaves the content's hash alone.
    const std::string hash = read("p.json")["plat_hash"];

    Outcome outcome = verify({"s.json", "--expect-signer", signer()});
    EXPECT_EQ(outcome.status, 0) << outcome;
    EXPECT_EQ(outcome.out, fmt::format("OK sealed-plat {} signer {} (trusted)\n", hash, signer()));
    // Still a first contact: the run before had its signer confirmed by the flag and stored no
    // pin. Were the two runs swapped, this would not be shown.
    outcome = verify({"s.json"});
    EXPECT_THAT(outcome.out, testing::EndsWith(" (first-use, pinned now)\n"));

    // The signer is pinned by now and the signature holds, yet the demand for a timestamp is
    // answered with status 2 instead of being passed over.
    outcome = verify({"s.json", "--require-tsa"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "FAIL sealed-plat\n");
    EXPECT_EQ(outcome.err,
              "TSA verification not yet implemented in this build (--require-tsa). Ships in a follow-up release.\n");

    Json envelope = sealed.json();
    envelope["alg"] = "mavo-plat/v2";
    outcome = verify({write("e.json", envelope)});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "WRONG ALGORITHM: envelope carries `mavo-plat/v2`, this binary only knows "
                           "`mavo-plat/v1+ed25519`.\n");
    // The hash does not cover `plat_hash`, so removing it leaves the recomputed value equal to
    // `hash`, and the missing one is shown as `(unknown)`. This is a verdict with status 1, unlike
    // the unknown algorithm above.
    envelope = sealed.json();
    envelope["content"].erase("plat_hash");
    outcome = verify({write("e.json", envelope)});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, fmt::format("INVALID: content `plat_hash` does not match recomputed BLAKE3\n"
                                       "  embedded:   (unknown)\n  recomputed: {}\n",
                                       hash));
    // `alg` and `content` are enough to recognise the envelope, so the missing signature is
    // reported for a sealed plat and not as an unknown kind.
    envelope = sealed.json();
    envelope.erase("signature");
    outcome = verify({write("e.json", envelope)});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "FAIL sealed-plat\n");
    EXPECT_EQ(outcome.err, "not a sealed envelope: missing field `signature`\nexpected JSON with `alg`, `content`, and "
                           "`signature` fields.\n");
}

TEST_F(Verify, AReceiptIsCheckedOverItsRecord) {
    const artifact::SigningIdentity other = make_key("other.key");
    write_receipt("r.json", "k");
    const Json receipt = read("r.json");
    // A receipt is reported by the signer's full public key, where a plat shows its hash and the
    // signer's fingerprint.
    const std::string ok = fmt::format("OK receipt {}\n", identity_.public_key());
    constexpr std::string_view NO_ALLOWLIST =
        "warning: no pubkey allowlist configured (pass --trusted-keys PATH or set MAVO_TRUSTED_KEYS to bind "
        "receipts to a known signer; verifying signatures without identity)\n";

    // With no allowlist the signature is checked but its signer is not, so the receipt passes with
    // a warning. There is no first use to record.
    Outcome outcome = verify({"r.json"});
    EXPECT_EQ(outcome.status, 0) << outcome;
    EXPECT_EQ(outcome.out, ok);
    EXPECT_EQ(outcome.err, NO_ALLOWLIST);

    // Layout, unknown keys and empty optional fields are not part of what was signed.
    Json same = receipt;
    // The unknown members stand at the root and inside `cost`, so both levels are covered. A null
    // `error` or `tsa_anchor` must count the same as one that is absent.
    same["note"] = {1, 2};
    same["error"] = nullptr;
    same["tsa_anchor"] = nullptr;
    same["cost"]["extra"] = true;
    dir_.write("same.json", to_pretty_json(same));
    EXPECT_EQ(verify({"same.json"}).out, ok);

    dir_.write("signer.key", other.public_key());
    dir_.write("others.json", fmt::format(R"(["{}"])", other.public_key()));
    struct Case {
        Json change;
        Words flags;
        int status;
        std::string err;
    };
    const Json signature = receipt["signature"];
    // Unlike for a plat, a fingerprint and an allowlist must both agree: the right fingerprint
    // with a list that lacks the key fails. `--require-tsa` is answered before the missing
    // allowlist is opened. Removing `canon` gives a failed signature, not an unsupported tag, as
    // its absence changes the signed bytes. In the last case the claimed key is on the allowlist,
    // but it did not make the signature.
    for (const auto& [change, flags, status, err] : {
             Case{Json::object(), {"--expect-signer", signer()}, 0, ""},
             Case{Json::object(),
                  {"--expect-signer", other.fingerprint()},
                  1,
                  fmt::format("EXPECTED SIGNER {}, GOT {}\n", other.fingerprint(), signer())},
             Case{Json::object(),
                  {"--signer-key", "signer.key", "--expect-signer", signer()},
                  1,
                  fmt::format("EXPECTED SIGNER {}, GOT {}\n", other.fingerprint(), signer())},
             Case{Json::object(),
                  {"--expect-signer", signer(), "--trusted-keys", "others.json"},
                  1,
                  fmt::format("INVALID: signing pubkey `{}` is not in the trusted-keys allowlist\n",
                              identity_.public_key())},
             Case{Json::object(),
                  {"--require-tsa", "--trusted-keys", "missing"},
                  2,
                  "TSA verification not yet implemented in this build (--require-tsa). Ships in a follow-up "
                  "release.\n"},
             Case{{{"mode", "live"}},
                  {"--expect-signer", signer()},
                  1,
                  "INVALID: receipt `mode: live` is not replay-safe — only `deterministic` and `recording` receipts "
                  "can be verified (live runs use wall-clock time and real network, so the signature has no replay "
                  "value)\n"},
             Case{{{"signature", nullptr}},
                  {"--expect-signer", signer()},
                  2,
                  "MISSING: receipt has no `signature` field\n"},
             Case{{{"canon", "jcs/v2"}},
                  {"--expect-signer", signer()},
                  1,
                  "INVALID: unsupported canonicalization tag `jcs/v2`\n"},
             Case{{{"canon", nullptr}}, {"--expect-signer", signer()}, 1, "INVALID: signature verification failed\n"},
             Case{{{"seed", "7"}},
                  {"--expect-signer", signer()},
                  2,
                  R"(not a valid Receipt JSON: invalid type: string "7", expected u64)"
                  "\n"},
             Case{{{"signature", {{"algorithm", "ed25519"}}}},
                  {"--expect-signer", signer()},
                  1,
                  "INVALID: unsupported signature algorithm `ed25519` — expected Ed25519\n"},
             Case{{{"signature", {{"public_key", "****"}}}},
                  {"--expect-signer", signer()},
                  1,
                  "INVALID: malformed signature envelope: public_key not base64\n"},
             Case{{{"signature", {{"public_key", "AAAA"}}}},
                  {"--expect-signer", signer()},
                  1,
                  "INVALID: malformed signature envelope: public_key wrong length\n"},
             Case{{{"signature", {{"signature", "AAAA"}}}},
                  {"--expect-signer", signer()},
                  1,
                  "INVALID: malformed signature envelope: signature wrong length\n"},
             Case{{{"signature", {{"public_key", other.public_key()}}}},
                  {"--trusted-keys", "others.json"},
                  1,
                  "INVALID: signature verification failed\n"},
         }) {
        Json changed = receipt;
        // In a merge patch null removes a member, so `{"canon":null}` takes the tag away, and an
        // empty object changes nothing.
        changed.merge_patch(change);
        if (change.contains("signature") && !change["signature"].is_null()) {
            // The members that the case does not name keep the receipt's own values, so
            // `{"algorithm":"ed25519"}` leaves key and signature valid and only the algorithm can
            // be at fault.
            changed["signature"] = signature;
            changed["signature"].update(change["signature"]);
        }
        Words args = flags;
        args.push_back(write("c.json", changed));
        outcome = verify(args);
        EXPECT_EQ(outcome.status, status) << to_compact_json(change) << "\n" << outcome;
        EXPECT_EQ(outcome.out, status == 0 ? ok : "FAIL receipt\n");
        EXPECT_EQ(outcome.err, err);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.path("mavo-local-data"))) << "receipts are never pinned";
}

TEST_F(Verify, FingerprintsAndTemplatesAreRecomputed) {
    dir_.write("t.json", TEMPLATE);
    Outcome outcome = verify({"t.json"});
    EXPECT_EQ(outcome.status, 0);
    const Json document = read("t.json");
    // The hash is taken over the canonical form of the whole template, and `(t v1)` is its `id`
    // and `version`.
    EXPECT_EQ(outcome.out, fmt::format("OK template {} (t v1)\n", blake3_hex(to_canonical_json(document))));
    Json stale = document;
    // Of the right length and made of hex digits, so it can be refused only by comparison with the
    // recomputed hash.
    stale["template_hash"] = std::string(64, 'a');
    outcome = verify({write("t.json", stale)});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "FAIL template\n");
    EXPECT_THAT(outcome.err, StartsWith("INVALID: template_hash mismatch: embedded aaaa"));

    const Json fingerprint = json(R"({"algorithm":"mavo-trace-fp/v1","url":"https://a.example/","actions":[],
        "site_id":"","action_ids":[],"trace_id":"","canonical":""})");
    struct Case {
        Json change;
        int status;
        std::string err;
    };
    // The first case is well formed but its ids are empty, so recomputing them disagrees. The
    // second breaks both tag and URL, and the message shows that the tag is checked first. A URL
    // that cannot be parsed or a missing field leaves nothing to recompute, hence status 2 instead
    // of 1.
    for (const auto& [change, status, err] : {
             Case{Json::object(), 1, "INVALID: recompute disagrees — file was modified after creation\n"},
             Case{{{"algorithm", "MAVO-trace-fp/v1"}, {"url", "x"}},
                  1,
                  "INVALID: unknown algorithm tag `MAVO-trace-fp/v1` (this build supports only "
                  "`mavo-trace-fp/v1`)\n"},
             Case{{{"url", "no url"}}, 2, "MALFORMED: url is not parseable\n"},
             Case{{{"canonical", nullptr}}, 2, "MALFORMED: not a valid fingerprint JSON: missing field `canonical`\n"},
         }) {
        Json changed = fingerprint;
        changed.merge_patch(change);
        outcome = verify({write("f.json", changed)});
        EXPECT_EQ(outcome.status, status) << to_compact_json(change);
        EXPECT_EQ(outcome.out, "FAIL action-hash\n");
        EXPECT_EQ(outcome.err, err);
    }
}

TEST_F(Verify, OnlyAPlatWhoseHashHoldsIsSigned) {
    Json stale = plat(nullptr);
    stale["title"] = "changed after hashing";
    // Signing would vouch for a hash that does not match the content, so it is refused. The plat
    // is changed in place only on success, which the missing `sig` confirms.
    const auto refused = artifact::sign_plat(identity_, stale);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message, StartsWith("plat_hash mismatch: embedded "));
    EXPECT_FALSE(stale.contains("sig"));

    Json odd = plat(nullptr);
    // A hash of the wrong type is an error and is not treated as absent, unlike in the next case.
    odd["plat_hash"] = 7;
    EXPECT_EQ(artifact::sign_plat(identity_, odd).error().message, "plat JSON's `plat_hash` is not a string");

    Json fresh = plat(nullptr);
    // Without a hash there is nothing to contradict the content: signing works the hash out and
    // adds it along with the signature, and the result then verifies.
    fresh.erase("plat_hash");
    ASSERT_TRUE(artifact::sign_plat(identity_, fresh));
    EXPECT_EQ(verify({write("p.json", fresh)}).status, 0);
}

TEST_F(Verify, ArtifactsNestDeeperThanPagesMay) {
    // Wraps the leaf in `depth` arrays, so `nested(2)` is `[["leaf"]]`.
    const auto nested = [](int depth) {
        Json value = "leaf";
        for (int level = 0; level < depth; ++level)
            value = Json::array({value});
        return value;
    };
    Json deep = plat(&identity_);
    // Both must go before the tree is added: the old hash would no longer match, and `sign_plat`
    // refuses a plat whose hash is stale.
    deep.erase("sig");
    deep.erase("plat_hash");
    deep["tree"] = nested(500);
    ASSERT_TRUE(artifact::sign_plat(identity_, deep));
    EXPECT_EQ(verify({write("p.json", deep)}).status, 0);
    EXPECT_EQ(mavo({"info", "p.json"}).status, 0);
    EXPECT_EQ(mavo({"seal", "p.json", "--key", "k"}).status, 0);

    // The root object adds a level, so 500 arrays nest 501 deep and 520 nest 521 deep; the limit
    // lies between the two. Hash and signature are now out of date, but that plays no part: the
    // text is refused while it is being parsed.
    deep["tree"] = nested(520);
    dir_.write("p.json", to_compact_json(deep));
    const Outcome outcome = verify({"p.json"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, StartsWith("`p.json` is not valid JSON: "));
}

// Of a key given twice, a reader that kept the first would see what the signature does not cover, so none is taken.
TEST_F(Verify, AKeyGivenTwiceIsRefusedAtAnyDepthOfEveryArtifact) {
    // The text with `member` written again, altered, at the start of the first object after `marker`.
    const auto repeated = [](std::string text, std::string_view marker, std::string_view member) {
        // An empty marker is found at 0, so the root object is meant. With `"title":"B"` the text
        // then begins `{"title":"B",` and the true title follows later. A reader that kept the
        // last value would see the signed content and accept it, so only a check for repeats can
        // refuse the file. The object must already hold the member, or nothing would be repeated.
        const size_t object = text.find('{', text.find(marker));
        EXPECT_NE(object, std::string::npos) << marker;
        return text.insert(object + 1, std::string(member) + ",");
    };
    const std::string signed_plat = to_compact_json(plat(&identity_, "site:x"));
    const Outcome sealed = mavo({"seal", write("p.json", plat(nullptr, "site:s")), "--key", "k"});
    ASSERT_EQ(sealed.status, 0) << sealed;
    const std::string receipt = dir_.read(write_receipt("r.json", "k"));
    const std::string fingerprint = R"({"algorithm":"mavo-trace-fp/v1","url":"https://a.example/","actions":[],)"
                                    R"("site_id":"","action_ids":[],"trace_id":"","canonical":""})";
    struct Case {
        std::string text;
        std::string key;
    };
    // The repeats sit at the root, in a plan's step, in an envelope's content and in nested
    // objects of a receipt and a template, so a check of the top level alone would not do.
    for (const auto& [text, key] : {
             Case{repeated(signed_plat, "", R"("title":"B")"), "title"},
             Case{repeated(signed_plat, R"("plan":)", R"("url":"https://b.example/")"), "url"},
             Case{repeated(sealed.out, R"("content")", R"("title":"B")"), "title"},
             Case{repeated(receipt, R"("target")", R"("url": "https://b.example/")"), "url"},
             Case{repeated(fingerprint, "", R"("url":"https://b.example/")"), "url"},
             Case{repeated(std::string(TEMPLATE), R"("steps")", R"("url":"https://b.example/")"), "url"},
         }) {
        dir_.write("a.json", text);
        // The repeat is reported while the text is parsed, before the verb looks at the kind of
        // file; `unseal` therefore gives the same answer for a receipt or a template.
        for (const std::string_view verb : {"verify", "info", "unseal"}) {
            const Outcome outcome = mavo({std::string(verb), "a.json"});
            EXPECT_EQ(outcome.status, 2) << verb << " " << text;
            EXPECT_THAT(outcome.err, HasSubstr(fmt::format("duplicate field `{}` at line ", key))) << verb;
        }
    }

    // The files of trust, too.
    dir_.write("plat.json", signed_plat);
    dir_.write("trusted.json", fmt::format(R"({{"keys":["{}"],"keys":[]}})", identity_.public_key()));
    Outcome outcome = verify({"--trusted-keys", "trusted.json", "plat.json"});
    EXPECT_EQ(outcome.status, 2);
    // The column follows from the key's length: 32 bytes are 44 characters in base64, so the first
    // list ends at 56, the comma is 57, the second `"keys"` runs from 58 to 63 and the column
    // after it is 64.
    EXPECT_EQ(outcome.err, "trusted-keys file `trusted.json` is malformed: not valid JSON: duplicate field `keys` at "
                           "line 1 column 64\n");
    // A complete entry for the signer who did sign the plat, stored twice unchanged. Taken once it
    // would match, so the repetition is the one reason to refuse the store.
    const Json pin = {
        {"fingerprint", signer()}, {"first_seen", "2026-01-01T00:00:00Z"}, {"public_key", identity_.public_key()}};
    dir_.write("pins.json", fmt::format(R"({{"site:x":{},"site:x":{}}})", to_compact_json(pin), to_compact_json(pin)));
    outcome = verify({"--known-signers", "pins.json", "plat.json"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, HasSubstr("known-signers file `pins.json` is malformed: not valid JSON: duplicate field "
                                       "`site:x` at line 1 column "));
}

} // namespace
} // namespace mavo::test
