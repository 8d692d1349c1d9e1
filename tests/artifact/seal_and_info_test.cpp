/*
 * Runs the `mavo` commands `seal`, `unseal` and `info` on small artifacts and pins their exit
 * status, stdout and stderr, mostly byte for byte. A shared fixture writes a signing key and three
 * minimal files, and each test adds the plats, envelopes or receipts it needs, often feeding the
 * output of `seal` into a later command. Expected hashes and public keys are computed through the
 * library or read from the artifacts, so they follow the test data. Refusals are listed in tables
 * that also require an empty stdout, because that stream is meant to be piped onward.
 */
#include "base/blake3.h"
#include "files.h"
#include "support/text.h"

namespace mavo::test {
namespace {

using testing::StartsWith;

// The usage texts are spelled out in full and compared exactly, so a change of wording in a
// command has to be repeated here. They are expected on stderr both after misuse, with status 2,
// and after a help flag, with status 0. After an unknown flag the same text follows the line that
// names the flag.
constexpr std::string_view SEAL_USAGE = "usage: mavo seal <file> [--key PATH]\n\nWrap a plat in an Ed25519 envelope.\n";
constexpr std::string_view UNSEAL_USAGE =
    "usage: mavo unseal <file> [--extract]\n\nVerify a sealed plat envelope. With --extract, also emit the inner\n"
    "plat body to stdout for piping into another verb.\n";
constexpr std::string_view INFO_USAGE = "usage: mavo info [--format json|text] [--hash-only] <file> [file2]\n\n"
                                        "Polymorphic summary. Detects whether <file> is a plat, sealed plat,\n"
                                        "receipt, action-hash fingerprint, or template and prints the right\n"
                                        "summary. With two arguments, both must be plats — emits a diff.\n";

// GoogleTest builds a new fixture for each test, so the files written here start out the same in
// each one. Their bodies hold just enough for the commands to recognise the kind: a `trace_hash`
// key, even null, makes a receipt, and the schema name alone makes a template. That same template
// is too bare to be valid, which the `info` tests rely on.
class SealAndInfo : public ArtifactFiles {
protected:
    SealAndInfo() : identity_(make_key("k")) {
        write("receipt.json", json(R"({"trace_hash":null})"));
        write("fingerprint.json", json(R"({"trace_id":1,"site_id":2})"));
        write("template.json", json(R"({"schema":"mavo.template/v0"})"));
    }

    // The identity belonging to the key file `k`. Commands sign with `--key k`, and the tests then
    // expect this object's public key in the output.
    artifact::SigningIdentity identity_;
};

// One row of a refusal table: the arguments, the exit status and the whole of stderr. Stdout has
// no field because the loops that use these rows require it to be empty, even for the help rows
// that exit with 0.
struct Case {
    Words args;
    int status;
    std::string err;
};

TEST_F(SealAndInfo, SealingSignsTheBareBodyAndUnsealingGivesItBack) {
    const Json bare = plat();
    // The same plat with an inline signature. Sealing has to drop that signature, say so on
    // stderr, and still exit with 0.
    const Json signed_plat = plat(&identity_);
    const Outcome sealed = mavo({"seal", write("signed.json", signed_plat), "--key", "k"});
    ASSERT_EQ(sealed.status, 0) << sealed;
    EXPECT_EQ(sealed.err, "seal: stripped the inline `sig` from the input; the envelope signs the bare body\n");
    // The envelope must be a single line ending in a newline. The comparison below depends on this
    // when it cuts off the last character before matching the reprinted JSON.
    EXPECT_EQ(std::ranges::count(sealed.out, '\n'), 1);
    const Json envelope = sealed.json();
    EXPECT_EQ(envelope["content"], bare);
    EXPECT_EQ(to_compact_json(envelope), sealed.out.substr(0, sealed.out.size() - 1)) << "declared order";
    EXPECT_THAT(sealed.out, StartsWith(R"({"alg":"mavo-plat/v1+ed25519","content":{)"));
    write("bare.json", bare);
    // Ed25519 signatures are deterministic: the same key over the same body gives the same bytes.
    // The two outputs can therefore be compared whole, which shows that the inline signature left
    // no trace in what was signed.
    EXPECT_EQ(mavo({"seal", "bare.json", "--key", "k"}).out, sealed.out) << "the same signature as the bare plat's";

    dir_.write("sealed.json", sealed.out);
    Outcome opened = mavo({"unseal", "sealed.json"});
    EXPECT_EQ(opened.status, 0);
    EXPECT_EQ(opened.out, fmt::format(R"({{"alg":"mavo-plat/v1+ed25519","plat_hash":"{}","public_key":"{}",)"
                                      R"("status":"valid"}})"
                                      "\n",
                                      bare["plat_hash"].get<std::string>(), identity_.public_key()));
    // The flag is accepted before the file, after it and twice over. With it, stdout carries the
    // body alone, without the status line, so the result can be piped as a plat.
    opened = mavo({"unseal", "--extract", "sealed.json", "--extract"});
    EXPECT_EQ(opened.out, to_compact_json(bare) + "\n");
    EXPECT_EQ(opened.err, "");
}

TEST_F(SealAndInfo, SealRefusesWhatItCannotSign) {
    Json stale = plat();
    // Changing the title after the hash was embedded leaves `plat_hash` describing the old
    // content.
    stale["title"] = "B";
    write("stale.json", stale);
    // Enough of an envelope for `seal` to recognise it and refuse, yet without a signature, so
    // `unseal` gets as far as parsing it and reports the missing field.
    write("sealed.json", json(R"({"alg":"a","content":{}})"));
    // Several rows pin the order of checks. The stale plat with a missing key reports the key,
    // with status 1, so the identity is loaded before the hash is compared. The rows naming `a`,
    // which this test does not write, report the arguments instead of a failed read. A lone `-` is
    // taken as a file name, not as standard input.
    for (const auto& [args, status, err] : {
             Case{{"seal", "stale.json", "--key", "missing"},
                  1,
                  "failed to load identity at `missing`: cannot read identity key file `missing`: No such file or "
                  "directory\nrun `mavo identity init` first, or pass --key <PATH>.\n"},
             Case{{"seal", "stale.json", "--key", "k"},
                  2,
                  fmt::format("seal: input plat_hash does not match its content; refusing to sign a body whose "
                              "hash claim is already false\n  embedded:   {}\n  recomputed: {}\n  run `mavo verify` "
                              "on the input to see details, or strip the stale `plat_hash` and try again\n",
                              stale["plat_hash"].get<std::string>(), artifact::plat_hash(stale))},
             Case{{"seal", "sealed.json"}, 2, "seal: input is already a sealed envelope\n"},
             Case{{"seal", "receipt.json"}, 2, "seal: receipt is already signed; nothing to do\n"},
             Case{{"seal", "fingerprint.json"}, 2, "seal: cannot seal an action-hash fingerprint\n"},
             Case{{"seal", "template.json"}, 2, "seal: cannot seal a template\n"},
             Case{{"seal", "-"}, 2, "failed to read `-`: No such file or directory\n"},
             Case{{"seal"}, 2, std::string(SEAL_USAGE)},
             Case{{"seal", "a", "--help"}, 0, std::string(SEAL_USAGE)},
             Case{{"seal", "a", "b"}, 2, "unexpected extra argument `b`; pass a single <file>\n"},
             Case{{"seal", "a", "--key"}, 2, "--key needs a value\n"},
             Case{{"seal", "a", "--extract"}, 2, "unknown flag `--extract`\n" + std::string(SEAL_USAGE)},
             Case{{"unseal", "a", "--key"}, 2, "unknown flag `--key`\n" + std::string(UNSEAL_USAGE)},
             Case{{"unseal"}, 2, std::string(UNSEAL_USAGE)},
             Case{{"unseal", "-h"}, 0, std::string(UNSEAL_USAGE)},
             Case{{"unseal", "stale.json"}, 2, "unseal: input is a plain plat, not a sealed envelope\n"},
             Case{{"unseal", "receipt.json"}, 2, "unseal: input is a receipt; use `mavo verify` to check signatures\n"},
             Case{{"unseal", "fingerprint.json"}, 2, "unseal: action-hash fingerprints cannot be unsealed\n"},
             Case{{"unseal", "template.json"}, 2, "unseal: templates cannot be unsealed\n"},
             Case{{"unseal", "sealed.json"},
                  2,
                  "`sealed.json` looked sealed but failed to parse: missing field "
                  "`signature`\n"},
         }) {
        const Outcome outcome = mavo(args);
        EXPECT_EQ(outcome.status, status) << outcome;
        EXPECT_EQ(outcome.err, err);
        EXPECT_EQ(outcome.out, "");
    }
}

TEST_F(SealAndInfo, UnsealRefusesAnEnvelopeThatDoesNotHold) {
    const Json envelope = mavo({"seal", write("p.json", plat()), "--key", "k"}).json();
    // One change to a valid envelope: the place as a JSON pointer, the new value, and the expected
    // result. Here `err` is just the beginning of stderr, since the rest may hold a recomputed
    // hash or a detailed reason.
    struct Edit {
        std::string_view pointer;
        Json value;
        int status;
        std::string err;
    };
    const std::string hash = envelope["content"]["plat_hash"];
    // A wrong algorithm exits with 2, while content or a signature that does not hold exits with
    // 1. The edited title breaks both the hash and the signature, and the hash message is the one
    // expected, so the hash is checked first. The replaced signature has 86 + 2 = 88 base64
    // characters, which is the 64 bytes of an Ed25519 signature, so it fails in verification and
    // not for its length. For the altered public key the reason is left open.
    for (const auto& [pointer, value, status, err] : {
             Edit{"/alg", "mavo-plat/v2", 2,
                  "WRONG ALGORITHM: envelope carries `mavo-plat/v2`, this binary only knows `mavo-plat/v1+ed25519`.\n"},
             Edit{"/content/title", "B", 1, "INVALID: content `plat_hash` does not match recomputed BLAKE3\n"},
             Edit{"/content/plat_hash", 5, 1,
                  "INVALID: content `plat_hash` does not match recomputed BLAKE3\n  embedded:   (unknown)\n"},
             Edit{"/signature/signature", std::string(86, 'A') + "==", 1,
                  "INVALID: signature does not verify: signature verification failed\n"},
             Edit{"/signature/public_key", identity_.public_key().replace(0, 4, "AAAA"), 1,
                  "INVALID: signature does not verify: "},
         }) {
        // Each edit starts from a fresh copy, so a failure can be traced to that single change.
        Json edited = envelope;
        edited[Json::json_pointer(std::string(pointer))] = value;
        // Passing `--extract` makes the empty stdout below meaningful: the body of an envelope
        // that fails a check must not reach the next command in a pipe.
        const Outcome outcome = mavo({"unseal", write("e.json", edited), "--extract"});
        EXPECT_EQ(outcome.status, status) << pointer;
        EXPECT_THAT(outcome.err, StartsWith(err));
        EXPECT_EQ(outcome.out, "");
    }
    // An additional top-level field is tolerated: the envelope still unseals with status 0.
    Json extended = envelope;
    extended["note"] = 1;
    EXPECT_EQ(mavo({"unseal", write("e.json", extended)}).status, 0);
}

TEST_F(SealAndInfo, InfoSummarisesAPlatWithoutJudgingIt) {
    // The plat is given a stale hash and values of unexpected types. `info` must still summarise
    // it and exit with 0, reporting the mismatch as `verified: no`. The string "true" does not
    // count as partial, and numbers under `alg` and `signature` neither change the kind nor stop
    // the summary from saying `sealed: yes`.
    Json stale = plat();
    stale["title"] = "B";
    stale["partial"] = "true";
    stale["alg"] = 1;
    stale["signature"] = 2;
    // Pretty-printing makes the file longer than its compact form, so the expected size, taken
    // from the file as stored, shows that bytes on disk are counted and not a reprinted body.
    dir_.write("p.json", to_pretty_json(stale));
    const std::string hash = stale["plat_hash"];
    Outcome outcome = mavo({"info", "p.json"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, fmt::format("kind:           plat\n"
                                       "plat_hash:      {}\n"
                                       "verified:       no (embedded hash does not match recomputed)\n"
                                       "size:           {} B\n"
                                       "url:            https://a.example/b\n"
                                       "title:          B\n"
                                       "plan:           2 actions\n"
                                       "cassette:       1 records\n"
                                       "steps:          2\n"
                                       "sealed:         yes\n"
                                       "partial:        false\n",
                                       hash, dir_.read("p.json").size()));
    outcome = mavo({"info", "--format", "json", "p.json"});
    // Both sides are parsed before comparison, so the line breaks and indentation inside the raw
    // string do not matter.
    EXPECT_EQ(outcome.json(), json(fmt::format(R"({{"kind":"plat","plat_hash":"{}","verified":false,"size_bytes":{},
        "url":"https://a.example/b","title":"B","plan_count":2,"cassette_records":1,"step_count":2,"sealed":true,
        "partial":false}})",
                                               hash, dir_.read("p.json").size())));
    // `--hash-only` wins over `--format json` and prints the embedded hash bare, even though it is
    // stale here.
    for (const Words& args :
         {Words{"info", "--hash-only", "p.json"}, {"info", "--format", "json", "--hash-only", "p.json"}})
        EXPECT_EQ(mavo(args).out, hash + "\n");

    // The sizes sit on both sides of each unit change. 1536 / 1024 gives 1.5 KB. 1048575 is one
    // byte short of a megabyte, so it stays in KB and rounds up to 1024.0 instead of moving to 1.0
    // MB.
    for (const auto& [size, shown] :
         {std::pair{1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}}) {
        const std::string text = to_compact_json(plat());
        // Trailing spaces are legal JSON whitespace, so they set the file size without changing
        // the plat. The compact plat must stay at or below 1023 bytes, or the unsigned subtraction
        // would wrap.
        dir_.write("sized.json", text + std::string(size - text.size(), ' '));
        EXPECT_THAT(mavo({"info", "sized.json"}).out, testing::HasSubstr(fmt::format("\nsize:           {}\n", shown)));
    }
    // Uses the last file from the loop. Its padding is not part of the hashed content, so the
    // embedded hash still matches.
    EXPECT_THAT(mavo({"info", "sized.json"}).out, testing::HasSubstr("\nverified:       yes\n"));
}

TEST_F(SealAndInfo, InfoSummarisesEveryOtherKind) {
    dir_.write("sealed.json", mavo({"seal", write("p.json", plat()), "--key", "k"}).out);
    write_receipt("r.json", "k");
    const Json receipt = read("r.json");
    dir_.write("t.json", R"({"schema":"mavo.template/v0","id":"t","version":"2","domains":["a.example"],
        "inputs":{"pw":{"type":"string","secret":true}},
        "steps":[{"verb":"open","url":"https://a.example/"},{"verb":"fill","target":{"name":"Password"},"value":{"input":"pw"}}]})");
    // The expected template hash is BLAKE3 over the canonical JSON of the document, so the layout
    // of the file above has no effect on it.
    const std::string template_hash = blake3_hex(to_canonical_json(read("t.json")));
    const std::string plat_hash = read("p.json")["plat_hash"];
    // A file with the summary expected in each format. The text is matched exactly, the JSON after
    // parsing.
    struct Summary {
        std::string file;
        std::string text;
        std::string json;
    };
    // The two formats differ in what they show: the receipt's empty `gen_time` and
    // `produced_plat_hash` and the template's `secret_warnings` appear in the JSON but not in the
    // text. The fixture's fingerprint has numbers for its ids and no actions, and comes out with
    // empty strings and a count of 0, not as an error.
    for (const auto& [file, text, summary] : {
             Summary{"sealed.json",
                     fmt::format("kind:           sealed-plat\nalg:            mavo-plat/v1+ed25519\n"
                                 "public_key:     {}\ncontent_url:    https://a.example/b\ninner plat_hash: {}\n",
                                 identity_.public_key(), plat_hash),
                     fmt::format(R"({{"kind":"sealed-plat","alg":"mavo-plat/v1+ed25519","public_key":"{}",
                         "content_url":"https://a.example/b","content_plat_hash":"{}"}})",
                                 identity_.public_key(), plat_hash)},
             Summary{"r.json",
                     fmt::format("kind:               receipt\nmode:               recording\nseed:               7\n"
                                 "trace_hash:         {}\npublic_key:         {}\n",
                                 receipt["trace_hash"].get<std::string>(), identity_.public_key()),
                     fmt::format(R"({{"kind":"receipt","mode":"recording","seed":7,"trace_hash":"{}",
                         "public_key":"{}","gen_time":"","produced_plat_hash":""}})",
                                 receipt["trace_hash"].get<std::string>(), identity_.public_key())},
             Summary{"fingerprint.json",
                     "kind:        action-hash\nalgorithm:   \nurl:         \nsite_id:     \ntrace_id:    \n"
                     "actions:     0\n",
                     R"({"kind":"action-hash","algorithm":"","url":"","site_id":"","trace_id":"","action_count":0})"},
             Summary{"t.json",
                     fmt::format("kind:          template\nschema:        mavo.template/v0\nid:            t\n"
                                 "version:       2\ntemplate_hash: {}\nsteps:         2\n",
                                 template_hash),
                     fmt::format(R"({{"kind":"template","ok":true,"schema":"mavo.template/v0","id":"t","version":"2",
                         "template_hash":"{}","steps":2,"hash_matches":null,"secret_warnings":["pw"]}})",
                                 template_hash)},
         }) {
        // For these kinds `--hash-only` makes no difference and the full text summary is expected.
        Outcome outcome = mavo({"info", "--hash-only", file});
        EXPECT_EQ(outcome.status, 0) << outcome;
        EXPECT_EQ(outcome.out, text);
        // When `--format` is repeated the last value counts, so this prints JSON.
        outcome = mavo({"info", file, "--format", "text", "--format", "json"});
        EXPECT_EQ(outcome.json(), json(summary)) << file;
    }

    // The two optional fields are added without signing again. `info` prints them after the other
    // lines and does not object to the changed receipt. The double braces build a JSON object with
    // one member, not an array.
    Json anchored = receipt;
    anchored["tsa_anchor"] = {{"gen_time", "2024-01-01"}};
    anchored["produced_plat_hash"] = "p";
    EXPECT_THAT(mavo({"info", write("r.json", anchored)}).out,
                testing::EndsWith("tsa_anchor.gen_time: 2024-01-01\nproduced_plat_hash: p\n"));

    // The fixture's template has a schema and nothing else. In text format the error goes to
    // stderr; in JSON format it is an object on stdout with `ok` set to false. The status is 1 in
    // both.
    Outcome outcome = mavo({"info", "template.json"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, StartsWith("invalid template: "));
    outcome = mavo({"info", "--format", "json", "template.json"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.json()["error"]["kind"], "invalid_template");
    EXPECT_EQ(outcome.json()["ok"], false);
}

TEST_F(SealAndInfo, EveryTextOfEveryKindIsShownWithItsControlCharactersEscaped) {
    const std::string crafted(CRAFTED_NAME);
    const std::string escaped(ESCAPED_CRAFTED_NAME);
    dir_.write("sealed.json", mavo({"seal", write("p.json", plat()), "--key", "k"}).out);
    Json receipt = read(write_receipt("r.json", "k"));
    receipt["tsa_anchor"] = {{"gen_time", "2024-01-01"}};
    receipt["produced_plat_hash"] = "p";
    // Unlike the fixture's sparse fingerprint, this one has strings where the summary looks for
    // them, so each can be swapped for the crafted text.
    const Json fingerprint = json(R"({"algorithm":"mavo-trace-fp/v1","url":"https://a.example/","actions":[],
        "site_id":"s","action_ids":[],"trace_id":"t","canonical":""})");
    const Json template_doc = json(R"({"schema":"mavo.template/v0","id":"t","version":"2","domains":["a.example"],
        "steps":[{"verb":"open","url":"https://a.example/"}]})");
    // Counts the outputs that contained the escaped text. Without a lower bound the loop could
    // pass merely because the commands had stopped printing these values.
    size_t shown = 0;
    // Each string of each artifact in turn, wherever it stands, is the crafted text.
    for (const Json& artifact : {read("p.json"), read("sealed.json"), receipt, fingerprint, template_doc}) {
        // `flatten` maps the JSON pointer of each leaf to its value, which reaches nested strings
        // without listing them. Empty arrays become null there and are skipped along with the
        // numbers.
        const Json leaves = artifact.flatten();
        for (const auto& [pointer, leaf] : leaves.items()) {
            if (!leaf.is_string())
                continue;
            Json changed = artifact;
            // Replacing a schema, an algorithm or a hash may turn the artifact into something the
            // command rejects. That is why no exit status is checked in this loop: error messages
            // must escape the text just as summaries do.
            changed[Json::json_pointer(pointer)] = crafted;
            write("crafted.json", changed);
            for (const Words& args :
                 {Words{"info", "crafted.json"}, {"info", "--hash-only", "crafted.json"}, {"verify", "crafted.json"}}) {
                const Outcome outcome = mavo(args);
                EXPECT_FALSE(reaches_the_terminal_raw(outcome.out)) << pointer << " " << args[1] << outcome;
                EXPECT_FALSE(reaches_the_terminal_raw(outcome.err)) << pointer << " " << args[1] << outcome;
                // One leaf can add up to three, one for each command, and stdout alone is counted.
                shown += outcome.out.find(escaped) != std::string::npos ? 1 : 0;
            }
        }
    }
    // The plat's url, title and hash, the sealed plat's four texts, the receipt's five, the fingerprint's four, the
    // template's id and version, in text and, for a plat's hash, alone; and the template's version as `verify` shows
    // it.
    EXPECT_GE(shown, 19u);
    // Checked apart from the loop because the total does not tell which command showed the text.
    // The template stays valid with this version, so `verify` must succeed and print it escaped.
    Json versioned = template_doc;
    versioned["version"] = crafted;
    write("crafted.json", versioned);
    const Outcome verified = mavo({"verify", "crafted.json"});
    EXPECT_EQ(verified.status, 0) << verified;
    EXPECT_THAT(verified.out, testing::EndsWith(fmt::format("(t v{})\n", escaped)));
}

TEST_F(SealAndInfo, InfoComparesTwoPlatsByTheirRecomputedHashes) {
    const Json a = plat();
    // Signed, and carrying a false hash, yet expected to be identical to `a`: the comparison
    // recomputes the hashes, and neither the signature nor the embedded hash enters into them.
    Json b = plat(&identity_);
    b["plat_hash"] = "stale";
    Json c = plat();
    // Differs in title and in one action, then gets a correct hash so that the expected output can
    // be read from it. The number of actions stays at two, so `different (a: 2 / b: 2)` must come
    // from comparing their contents.
    c["title"] = "C";
    c["plan"][1]["ref"] = "@e2";
    c["plat_hash"] = artifact::plat_hash(c);
    write("a.json", a);
    write("b.json", b);
    write("c.json", c);
    // With nothing but an embedded hash, this plat hashes like an empty object and has no plan. It
    // serves the cases where a plan is on one side or on neither.
    write("none.json", json(R"({"plat_hash":"x"})"));

    // Comparison reports through the exit status as well: 0 for identical plats, 1 for different
    // ones, and 2 for the refused calls in the table below.
    Outcome outcome = mavo({"info", "a.json", "b.json"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, fmt::format("plat_hash:   IDENTICAL ({})\nplan:        identical (2 actions)\n",
                                       a["plat_hash"].get<std::string>()));
    outcome = mavo({"info", "--format", "json", "a.json", "c.json"});
    EXPECT_EQ(outcome.status, 1);
    // The raw string needs its own delimiter `j`, because the text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(outcome.json(),
              json(fmt::format(R"j({{"kind":"plat-diff","plat_hash_a":"{}","plat_hash_b":"{}","identical":false,
                  "plan":"different (a: 2 / b: 2)"}})j",
                               a["plat_hash"].get<std::string>(), c["plat_hash"].get<std::string>())));
    EXPECT_EQ(mavo({"info", "none.json", "a.json"}).out,
              fmt::format("plat_hash:   DIFFERENT\n             a: {}\n             b: {}\nplan:        only in b\n",
                          artifact::plat_hash(json(R"({})")), a["plat_hash"].get<std::string>()));
    EXPECT_THAT(mavo({"info", "none.json", "none.json"}).out, testing::EndsWith("plan:        absent\n"));

    // With `--hash-only` and two files the flag is refused before the missing second file is
    // noticed; without the flag, the same missing file is a read error. An empty `plat_hash` is
    // reported as if the field were absent, so a script never receives a blank line as a hash.
    for (const auto& [args, status, err] : {
             Case{{"info"}, 2, std::string(INFO_USAGE)},
             Case{{"info", "a", "b", "c"}, 2, std::string(INFO_USAGE)},
             Case{{"info", "a", "--help"}, 0, std::string(INFO_USAGE)},
             Case{{"info", "--format"}, 2, "--format needs a value (json|text)\n"},
             Case{{"info", "--format", "yaml", "a.json"}, 2, "--format: invalid value `yaml` (expected json|text)\n"},
             Case{{"info", "--bogus"}, 2, "unknown flag `--bogus`\n" + std::string(INFO_USAGE)},
             Case{{"info", "a.json", "receipt.json"}, 2, "info: diff mode only supports two plats\n"},
             Case{{"info", "--hash-only", "a.json", "missing"},
                  2,
                  "info: --hash-only takes a single file, not diff mode\n"},
             Case{{"info", "a.json", "missing"}, 2, "failed to read `missing`: No such file or directory\n"},
             Case{{"info", "--hash-only", write("empty.json", json(R"({"plat_hash":""})"))},
                  2,
                  "plat has no `plat_hash` field\n"},
         }) {
        outcome = mavo(args);
        EXPECT_EQ(outcome.status, status) << outcome;
        EXPECT_EQ(outcome.err, err);
        EXPECT_EQ(outcome.out, "");
    }
}

} // namespace
} // namespace mavo::test
