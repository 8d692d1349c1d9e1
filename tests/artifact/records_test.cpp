/*
 * Pins the JSON forms of primitive operations, their results, receipts and plan actions. The
 * tables feed a text to the reader and expect either the form it is written back in or the exact
 * refusal. Hashes and signatures cover the written form, so spellings that the reader takes as
 * equal must come out as the same bytes. The receipt tests share one sample, which they read back,
 * canonicalize, damage or turn into an array.
 */
#include "artifact/action.h"
#include "artifact/primitive.h"
#include "artifact/receipt.h"
#include "base/json_decoder.h"
#include "support/json.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace mavo::test {
namespace {

using artifact::PrimitiveOp;
using artifact::PrimitiveResult;
using artifact::Receipt;

using Rows = std::initializer_list<std::pair<std::string_view, std::string_view>>;

/// The compact form that a record is written back as, or why it was refused.
template <class Record>
std::string reread(std::string_view text) {
    // Success and refusal both come back as a string, so one table column can hold either the
    // rewritten JSON or the error message.
    auto record = from_json<Record>(json(text));
    return record ? to_compact_json(record->record) : record.error().message;
}

// Defaults are written out: grep gains "ignore_case":false and echo gains "append":false. An
// optional field given as null is left out. Fields come in declared order whatever the input
// order, as the grep row that starts with "within" shows.
TEST(PrimitiveOp, IsWrittenBackWithDefaultsAndWithoutWhatWasDropped) {
    // Several spellings lead to one record. An array gives the fields by position after the tag,
    // so ["diff","a","b"] sets before and after. A target's kind may be an index, where 1 is env,
    // and a scope may be a map with one key and null. Unknown keys inside a target are dropped,
    // URLs are normalized, and the largest u64 comes through without rounding.
    for (
        const auto& [text, outcome] : Rows{
            {R"({"op":"pwd"})", R"({"op":"pwd"})"},
            {R"({"op":"grep","pattern":"x"})", R"({"op":"grep","pattern":"x","ignore_case":false})"},
            {R"({"within":"main","op":"grep","ignore_case":true,"pattern":""})",
             R"({"op":"grep","pattern":"","ignore_case":true,"within":"main"})"},
            {R"({"op":"screenshot","element":null})", R"({"op":"screenshot"})"},
            {R"({"op":"echo","value":"v","target":{"kind":"env","path":{"kind":"storage_local","key":"cart"}}})",
             R"({"op":"echo","value":"v","target":{"kind":"env","path":{"kind":"storage_local","key":"cart"}},"append":false})"},
            {R"({"op":"wait","timeout_ms":0,"condition":["sleep",18446744073709551615]})",
             R"({"op":"wait","condition":{"kind":"sleep","ms":18446744073709551615},"timeout_ms":0})"},
            {R"({"op":"ls","target":{"kind":"page","scope":"cookie"}})", R"({"op":"ls","target":{"kind":"page"}})"},
            {R"({"op":"ls","target":{"kind":1,"scope":{"storage_local":null}}})",
             R"({"op":"ls","target":{"kind":"env","scope":"storage_local"}})"},
            {R"({"op":"rm","target":{"kind":"env_scope","scope":"storage_session","note":1}})",
             R"({"op":"rm","target":{"kind":"env_scope","scope":"storage_session"}})"},
            {R"({"op":"find","predicate":{"kind":"role_and_name","role":"button","substring":"Save"}})",
             R"({"op":"find","predicate":{"kind":"role_and_name","role":"button","substring":"Save"}})"},
            {R"({"op":"cd","target":{"kind":"url","url":"HTTP://EXAMPLE.COM"}})",
             R"({"op":"cd","target":{"kind":"url","url":"http://example.com/"}})"},
            {R"({"op":"cd","target":["back"]})", R"({"op":"cd","target":{"kind":"back"}})"},
            {R"(["diff","a","b"])", R"({"op":"diff","before":"a","after":"b"})"},
            {R"(["grep","x"])", R"({"op":"grep","pattern":"x","ignore_case":false})"},
            {R"(["pwd"])", R"({"op":"pwd"})"},
            {R"({"op":"eval","source":"\"\\\n\u001f/é"})", R"({"op":"eval","source":"\"\\\n\u001f/é"})"},
        })
        EXPECT_EQ(reread<PrimitiveOp>(text), outcome) << text;
}

// The wording is compared in full, so a change to the decoder's phrasing fails here. An operation
// refuses unknown fields at its top level, unlike the nested targets above and the results below.
// An unknown field is reported ahead of a missing one, as the diff row without "before" shows.
TEST(PrimitiveOp, RefusalsCarryTheReadersStandardWords) {
    // The list of expected names depends on its length: one stands alone, two are joined by "or",
    // more follow "one of". Array lengths leave out the tag, so ["diff","a"] has length 1. For a
    // u64, -1 is a bad value but 1.5 a bad type. The op tag and scopes take no index, while a
    // target's kind does, within its range. A null ignore_case is refused, although leaving it out
    // gives false.
    for (const auto& [text, outcome] : Rows{
             {R"({"op":"pwd","x":1})", "unknown field `x`, there are no fields"},
             {R"({"op":"click","element":"a","form":"b"})", "unknown field `form`, expected `element`"},
             {R"({"op":"diff","after":"b","x":1})", "unknown field `x`, expected `before` or `after`"},
             {R"({"op":"grep","pattern":"x","ignore_case":null})", "invalid type: null, expected a boolean"},
             {R"({"op":"diff","before":null,"after":"b"})", "invalid type: null, expected a string"},
             {R"({"op":"diff"})", "missing field `before`"},
             {R"({"op":"wait","condition":{"kind":"sleep","ms":1}})", "missing field `timeout_ms`"},
             {R"({"op":"wait","condition":{"kind":"sleep","ms":1},"timeout_ms":-1})",
              "invalid value: integer `-1`, expected u64"},
             {R"({"op":"wait","condition":{"kind":"sleep","ms":1},"timeout_ms":1.5})",
              "invalid type: floating point `1.5`, expected u64"},
             {R"({"op":"PWD"})", "unknown variant `PWD`, expected one of `pwd`, `ls`, `cd`, `cat`, `find`, `grep`, "
                                 "`echo`, `rm`, `click`, `submit`, `wget`, `wait`, `screenshot`, `eval`, `diff`"},
             {R"({"op":5})", "invalid type: integer `5`, expected variant identifier"},
             {R"({"Op":"pwd"})", "missing field `op`"},
             {"[]", "missing field `op`"},
             {"5", "invalid type: integer `5`, expected internally tagged enum PrimitiveOp"},
             {R"(["diff","a"])", "invalid length 1, expected struct DiffInput with 2 elements"},
             {R"(["diff","a","b","c"])", "invalid length 3, expected 2 elements in sequence"},
             {R"(["pwd",1])", "invalid length 1, expected 0 elements in sequence"},
             {R"(["click"])", "invalid length 0, expected struct ClickInput with 1 element"},
             {R"({"op":"ls","target":{"kind":"env"}})", "missing field `scope`"},
             {R"({"op":"ls","target":{"kind":2}})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
             {R"({"op":"ls","target":{"kind":true}})", "invalid type: boolean `true`, expected variant identifier"},
             {R"({"op":"ls","target":{"kind":"env","scope":"cookies"}})",
              "unknown variant `cookies`, expected one of `cookie`, `storage_local`, `storage_session`"},
             {R"({"op":"ls","target":{"kind":"env","scope":{}}})",
              "invalid value: map, expected map with a single key"},
             {R"({"op":"ls","target":{"kind":"env","scope":{"cookie":1}}})",
              "invalid type: integer `1`, expected unit"},
             {R"({"op":"ls","target":{"kind":"env","scope":0}})", "invalid type: integer `0`, expected string or map"},
             {R"({"op":"find","predicate":{"kind":"role_and_name","role":"button","name":"Save"}})",
              "missing field `substring`"},
             {R"({"op":"cat","target":{"kind":"element","element":"x"}})", "missing field `attr`"},
             {R"({"op":"cat","target":{"kind":"env","path":{"kind":"cookies","name":"a"}}})",
              "unknown variant `cookies`, expected one of `cookie`, `storage_local`, `storage_session`"},
             {R"({"op":"cat","target":["element","x"]})",
              "invalid length 1, expected struct variant CatTarget::Element with 2 elements"},
             {R"({"op":"cd","target":{"kind":"Back"}})",
              "unknown variant `Back`, expected one of `url`, `element`, `back`, `previous`"},
             {R"({"op":"cd","target":{"kind":"url","url":"docs/a"}})", R"(relative URL without a base: "docs/a")"},
             {R"({"op":"cd","target":{"kind":"url","url":null}})",
              "invalid type: null, expected a string representing an URL"},
             {R"({"op":"cd","target":5})", "invalid type: integer `5`, expected internally tagged enum CdTarget"},
             {R"({"op":"cd","target":"back"})",
              R"(invalid type: string "back", expected internally tagged enum CdTarget)"},
             {R"({"op":"wget","target":{"kind":"x"}})", "unknown variant `x`, expected `url` or `element`"},
             {R"({"op":"wait","timeout_ms":1,"condition":["sleep"]})",
              "invalid length 0, expected struct variant WaitCondition::Sleep with 1 element"},
             {R"({"op":"wait","timeout_ms":1,"condition":{"kind":"sleep","ms":-1}})",
              "invalid value: integer `-1`, expected u64"},
         })
        EXPECT_EQ(reread<PrimitiveOp>(text), outcome) << text;
}

// Results are read more leniently than operations: the unknown field on click is dropped, not
// refused. Whether an empty value is written depends on the field. A cat without a value gets
// "value":null and eval keeps its null, while a null content_hash or mime disappears.
TEST(PrimitiveResult, IsWrittenBackByTheRereadingRule) {
    // Empty lists differ too: ls leaves out an empty env_entries, but find, diff and wget keep
    // theirs. In the second diff row [2,"e2"] is the array form of a change, where index 2 of
    // added, removed, changed gives "changed".
    for (const auto& [text, outcome] : Rows{
             {R"({"op":"cd","url":"https://a.example"})", R"({"op":"cd","url":"https://a.example/"})"},
             {R"({"op":"cd","url":"https://a.example/","content_hash":null})",
              R"({"op":"cd","url":"https://a.example/"})"},
             {R"({"op":"cat"})", R"({"op":"cat","value":null})"},
             {R"({"op":"ls"})", R"({"op":"ls"})"},
             {R"({"op":"ls","page_entries":[["@e1","link","Home"]],"env_entries":[]})",
              R"({"op":"ls","page_entries":[{"element":"@e1","role":"link","name":"Home"}]})"},
             {R"({"op":"click","x":1})", R"({"op":"click"})"},
             {R"({"url":"https://a.example/","op":"submit"})", R"({"op":"submit","url":"https://a.example/"})"},
             {R"({"op":"wait","waited_ms":18446744073709551615})", R"({"op":"wait","waited_ms":18446744073709551615})"},
             {R"({"op":"screenshot","png_bytes":[137,80,78,71]})", R"({"op":"screenshot","png_bytes":[137,80,78,71]})"},
             {R"({"op":"wget","bytes":[],"mime":null})", R"({"op":"wget","bytes":[]})"},
             {R"({"op":"eval","return_value":null})", R"({"op":"eval","return_value":null})"},
             {R"({"op":"diff","changes":[]})", R"({"op":"diff","changes":[]})"},
             {R"({"op":"diff","changes":[{"element":"e1","kind":"removed"},[2,"e2"]]})",
              R"({"op":"diff","changes":[{"kind":"removed","element":"e1"},{"kind":"changed","element":"e2"}]})"},
             {R"({"op":"find","matches":[]})", R"({"op":"find","matches":[]})"},
         })
        EXPECT_EQ(reread<PrimitiveResult>(text), outcome) << text;
}

// Being lenient about unknown fields does not extend to types or required fields. Leaving
// env_entries out is fine but null is refused, and eval needs its return_value although cat may
// lack its value. Fields are looked for in declared order, so a bare pwd complains about url
// before title.
TEST(PrimitiveResult, RefusalsCarryTheReadersStandardWords) {
    // PNG bytes must be an array of numbers that each fit a u8, so 256 is out of range and a
    // base64 string is the wrong type.
    for (const auto& [text, outcome] : Rows{
             {R"({"op":"ls","env_entries":null})", "invalid type: null, expected a sequence"},
             {R"({"op":"Pwd"})", "unknown variant `Pwd`, expected one of `pwd`, `ls`, `cd`, `cat`, `find`, `grep`, "
                                 "`echo`, `rm`, `click`, `submit`, `wget`, `wait`, `screenshot`, `eval`, `diff`"},
             {R"({"op":"pwd","url":"word","title":""})", R"(relative URL without a base: "word")"},
             {R"({"op":"pwd","url":"https://a.example/"})", "missing field `title`"},
             {R"({"op":"pwd"})", "missing field `url`"},
             {R"({"url":"x"})", "missing field `op`"},
             {R"({"op":"wait","waited_ms":-1})", "invalid value: integer `-1`, expected u64"},
             {R"({"op":"wait","waited_ms":2.5})", "invalid type: floating point `2.5`, expected u64"},
             {R"({"op":"screenshot","png_bytes":[256]})", "invalid value: integer `256`, expected u8"},
             {R"({"op":"screenshot","png_bytes":"iVBO"})", R"(invalid type: string "iVBO", expected a sequence)"},
             {R"({"op":"eval"})", "missing field `return_value`"},
             {R"({"op":"diff","changes":[{"element":"e1","kind":"moved"}]})",
              "unknown variant `moved`, expected one of `added`, `removed`, `changed`"},
             {R"({"op":"diff","changes":[{"element":"e1"}]})", "missing field `kind`"},
             {R"({"op":"diff","changes":[5]})",
              "invalid type: integer `5`, expected internally tagged enum DiffChange"},
             {R"({"op":"grep","matches":[{"element":"e1"}]})", "missing field `text`"},
             {R"({"op":"grep","matches":[5]})", "invalid type: integer `5`, expected struct GrepMatch"},
             {"null", "invalid type: null, expected internally tagged enum PrimitiveResult"},
         })
        EXPECT_EQ(reread<PrimitiveResult>(text), outcome) << text;
}

TEST(TraceHash, IsTheBlake3OfTheCompactArray) {
    // b3sum, over the bytes that the hash is said to cover.
    const auto b3sum = [](std::string_view bytes) {
        // The expected hash comes from a separate program, so an error in the hashing code cannot
        // hide in the expectation. The first 64 characters are the 32-byte digest in hex, without
        // the newline after it. The b3sum program has to be installed for this test to pass.
        return run_program({"b3sum", "--no-names"}, {.input = std::string(bytes)}).out.substr(0, 64);
    };
    const auto trace_of = [](std::string_view text) { return from_json<std::vector<PrimitiveOp>>(json(text)).value(); };
    EXPECT_EQ(artifact::trace_hash({}), b3sum("[]"));
    EXPECT_EQ(artifact::trace_hash(trace_of(R"([{"op":"pwd"}])")), b3sum(R"([{"op":"pwd"}])"));
    // Key order and the array form do not reach the hash, because the trace is hashed as it would
    // be written back and not as it was read.
    EXPECT_EQ(artifact::trace_hash(trace_of(R"([{"pattern":"x","op":"grep"},["diff","a","b"]])")),
              b3sum(R"([{"op":"grep","pattern":"x","ignore_case":false},{"op":"diff","before":"a","after":"b"}])"));
    // Opening a URL is a trace of one cd operation. The query must survive, since it is part of
    // the hashed bytes.
    const Url url = Url::parse("https://a.example/x?q=1").value();
    EXPECT_EQ(artifact::trace_hash(artifact::open_url_trace(url)),
              b3sum(R"([{"op":"cd","target":{"kind":"url","url":"https://a.example/x?q=1"}}])"));
}

// A receipt in the exact layout that the writer produces; its indentation and field order matter,
// as two tests compare it byte for byte. The seed is the largest u64, which shows where a number
// goes through a double. Reading does not recompute trace_hash, so "00" is accepted as it stands.
constexpr std::string_view SIGNED_RECEIPT = R"({
  "trace": [
    {
      "op": "cd",
      "target": {
        "kind": "url",
        "url": "https://a.example/"
      }
    }
  ],
  "results": [],
  "trace_hash": "00",
  "seed": 18446744073709551615,
  "mode": "recording",
  "cost": {
    "bytes": 0,
    "cpu_ms": 0,
    "wall_ms": 0,
    "planner_tokens": 0
  },
  "failed_at": 0,
  "error": "engine error: I/O error: refused",
  "signature": {
    "algorithm": "Ed25519",
    "public_key": "k",
    "signature": "s"
  },
  "canon": "jcs/v1"
})";

TEST(Receipt, IsWrittenPrettyInDeclaredOrderAndReadBackUnchanged) {
    const Receipt receipt = artifact::read_receipt(json(SIGNED_RECEIPT)).value();
    EXPECT_EQ(artifact::write_receipt_json(receipt), SIGNED_RECEIPT);
    // Fields without a value are left out altogether, while the required ones appear with their
    // defaults, such as mode deterministic and a cost of zeros.
    EXPECT_EQ(artifact::write_receipt_json(Receipt{.trace_hash = "h"}), R"({
  "trace": [],
  "results": [],
  "trace_hash": "h",
  "seed": 0,
  "mode": "deterministic",
  "cost": {
    "bytes": 0,
    "cpu_ms": 0,
    "wall_ms": 0,
    "planner_tokens": 0
  }
})");
}

TEST(Receipt, CanonicalBytesNullTheSignatureAndAnAbsentAnchor) {
    const Receipt receipt = artifact::read_receipt(json(SIGNED_RECEIPT)).value();
    // Canonical JSON sorts the keys and writes numbers as doubles. The nearest double to
    // 18446744073709551615 is 2 to the 64th, printed as 18446744073709552000. The signature is
    // null here even though the receipt has one, because a signature cannot cover itself: signer
    // and verifier must arrive at the same bytes. An absent tsa_anchor is written as null, not
    // left out.
    EXPECT_EQ(artifact::receipt_canonical_bytes(receipt),
              R"({"canon":"jcs/v1","cost":{"bytes":0,"cpu_ms":0,"planner_tokens":0,"wall_ms":0},)"
              R"("error":"engine error: I/O error: refused","failed_at":0,"mode":"recording","results":[],)"
              R"("seed":18446744073709552000,"signature":null,)"
              R"("trace":[{"op":"cd","target":{"kind":"url","url":"https://a.example/"}}],)"
              R"("trace_hash":"00","tsa_anchor":null})");

    // What the reader turns into the same record leaves the bytes as they are.
    Json same = json(SIGNED_RECEIPT);
    // An unknown field is ignored, and an empty pages_seen or a null produced_plat_hash counts as
    // absent.
    same["note"] = 1;
    same["pages_seen"] = Json::array();
    same["produced_plat_hash"] = nullptr;
    // A different integer that rounds to the same double: it lies 616 below 2 to the 64th, while
    // the next lower double is 2048 below. The canonical text is therefore the same.
    same["seed"] = 18446744073709551000u;
    // The map form of a variant reads as the same mode as the plain string.
    same["mode"] = json(R"({"recording":null})");
    EXPECT_EQ(artifact::receipt_canonical_bytes(artifact::read_receipt(same).value()),
              artifact::receipt_canonical_bytes(receipt));

    // The anchor is given in array form, in the order tsa_url, hash_alg, message_imprint_hex,
    // token_b64, gen_time. Once present it is part of the canonical bytes, with sorted keys, so
    // adding an anchor changes what they cover.
    Json anchored = json(SIGNED_RECEIPT);
    anchored["tsa_anchor"] = json(R"(["u","sha256","ab","dG9r","2024"])");
    EXPECT_NE(artifact::receipt_canonical_bytes(artifact::read_receipt(anchored).value())
                  .find(R"("tsa_anchor":{"gen_time":"2024","hash_alg":"sha256","message_imprint_hex":"ab",)"
                        R"("token_b64":"dG9r","tsa_url":"u"})"),
              std::string::npos);
}

TEST(Receipt, RefusalsCarryTheReadersStandardWords) {
    // Applies a change to the good receipt and returns why it is refused. "DELETE" removes a key,
    // because null is itself a value under test, as with pages_seen. The parsed changes have a
    // name because items() refers into them during the loop.
    const auto refusal = [](std::string_view change) {
        Json value = json(SIGNED_RECEIPT);
        const Json changes = json(change);
        for (const auto& [key, member] : changes.items()) {
            if (member == "DELETE")
                value.erase(key);
            else
                value[key] = member;
        }
        const auto read = artifact::read_receipt(value);
        // A change that is accepted by mistake gives "read", which matches no expected message and
        // so fails the row.
        return read ? std::string("read") : read.error().message;
    };
    // With trace and mode both missing, trace is named, being declared first. The missing
    // "signature" is the member inside the signature object, not the outer one. A seed of 1.0 is
    // refused although it is a whole number, and a mode cannot be given by index.
    for (const auto& [change, outcome] : Rows{
             {R"({"mode":"Live"})", "unknown variant `Live`, expected one of `deterministic`, `recording`, `live`"},
             {R"({"mode":{"live":1}})", "invalid type: integer `1`, expected unit"},
             {R"({"mode":{"live":null,"recording":null}})", "invalid value: map, expected map with a single key"},
             {R"({"mode":5})", "invalid type: integer `5`, expected string or map"},
             {R"({"cost":{"bytes":0,"cpu_ms":0,"planner_tokens":0}})", "missing field `wall_ms`"},
             {R"({"cost":[0,0]})", "invalid length 2, expected struct Cost with 4 elements"},
             {R"({"seed":-1})", "invalid value: integer `-1`, expected u64"},
             {R"({"seed":1.0})", "invalid type: floating point `1.0`, expected u64"},
             {R"({"trace":"DELETE","mode":"DELETE"})", "missing field `trace`"},
             {R"({"pages_seen":null})", "invalid type: null, expected a sequence"},
             {R"({"signature":{"algorithm":"Ed25519","public_key":"k"}})", "missing field `signature`"},
             {R"({"tsa_anchor":5})", "invalid type: integer `5`, expected struct TsaAnchor"},
             {R"({"trace":[{"op":"pwd","x":1}]})", "unknown field `x`, there are no fields"},
         })
        EXPECT_EQ(refusal(change), outcome) << change;
}

TEST(Receipt, ReadsItsArrayForm) {
    const Json object = json(SIGNED_RECEIPT);
    Json fields = Json::array();
    // The fourteen positions in the order the array form expects. A field the sample lacks still
    // needs its place, or those after it would shift. pages_seen then gets an empty array, since
    // null is refused there, planner_id an empty string, and the others null. contains() comes
    // first because looking up a missing key in a const object is not allowed.
    for (const char* key : {"trace", "results", "pages_seen", "trace_hash", "planner_id", "seed", "mode", "cost",
                            "failed_at", "error", "signature", "tsa_anchor", "produced_plat_hash", "canon"})
        fields.push_back(object.contains(key)                    ? object[key]
                         : key == std::string_view("pages_seen") ? Json::array()
                         : key == std::string_view("planner_id") ? Json("")
                                                                 : Json());
    EXPECT_EQ(artifact::write_receipt_json(artifact::read_receipt(fields).value()), SIGNED_RECEIPT);
    // The reported length is the position of the first required field that is missing, not the
    // size of the array. Positions 0 and 1 are given, 2 is pages_seen and may be missing, and 3 is
    // trace_hash, which may not.
    EXPECT_EQ(artifact::read_receipt(json(R"([[],[]])")).error().message,
              "invalid length 3, expected struct Receipt with 14 elements");
    // One element beyond the fourteen is refused, even when it is null.
    fields.push_back(nullptr);
    EXPECT_EQ(artifact::read_receipt(fields).error().message, "invalid length 15, expected fewer elements in array");
}

TEST(PlanActions, ExplainWhyAnActionIsRefused) {
    // Returns the actions written back in compact form, or the refusal. The keys come out sorted,
    // so "verb" follows "url", "ref" and "value" whatever the input order.
    const auto parse = [](std::string_view text) {
        const auto actions = artifact::parse_actions(json(text));
        if (!actions)
            return actions.error().message;
        Json written = Json::array();
        for (const artifact::Action& action : *actions)
            written.push_back(artifact::action_to_json(action));
        return to_compact_json(written);
    };
    // The braces take the name of the locator that was found. The text is put together at run
    // time, so the rows pass it through fmt::runtime, as fmt would otherwise want a format string
    // known at compile time.
    const std::string locator_refusal =
        "action[0]: canonical plan actions require 'ref' (e.g. '@e7'); '--text', '--selector', '--aria-label' are "
        "CLI-only locator flags resolved at runtime (found '{}'). Plans need stable refs for replay determinism. Use "
        "'mavo find <url>' or 'mavo read <url>' to discover refs.";
    // The advice on locators appears when an action that needs a ref has a locator in its place.
    // With a ref present, or for open, "text" is just an unknown field. Where selector and
    // aria-label are both given, selector is named although it comes second. Positions count from
    // 0, and one bad action refuses the list: two good ones before it give action[2]. Outcomes are
    // owning strings, unlike in Rows, since a view of a fmt::format result would outlive the text.
    for (const auto& [text, outcome] : std::initializer_list<std::pair<std::string_view, std::string>>{
             {"[]", "[]"},
             {"{}", "actions must be a JSON array"},
             {R"([{"verb":"open","url":"https://a.example/"},{"ref":"@e1","verb":"click"}])",
              R"([{"url":"https://a.example/","verb":"open"},{"ref":"@e1","verb":"click"}])"},
             {R"([["fill","@e4","hi"],{"verb":"fill","ref":"@e2","value":""}])",
              R"([{"ref":"@e4","value":"hi","verb":"fill"},{"ref":"@e2","value":"","verb":"fill"}])"},
             {R"([{"verb":"click","text":"Buy"}])", fmt::format(fmt::runtime(locator_refusal), "text")},
             {R"([{"verb":"submit","aria-label":"Send","selector":"form"}])",
              fmt::format(fmt::runtime(locator_refusal), "selector")},
             {R"([{"verb":"click","ref":"@e1","text":"Buy"}])",
              "action[0] doesn't match the canonical schema: unknown field `text`, expected `ref`"},
             {R"([{"verb":"open","text":"x"}])",
              "action[0] doesn't match the canonical schema: unknown field `text`, expected `url`"},
             {R"([{"verb":"Click","ref":"@e1"}])", "action[0] doesn't match the canonical schema: unknown variant "
                                                   "`Click`, expected one of `open`, `click`, `fill`, `submit`"},
             {R"([{"ref":"@e1"}])", "action[0] doesn't match the canonical schema: missing field `verb`"},
             {R"([{"verb":"fill","ref":"@e1"}])",
              "action[0] doesn't match the canonical schema: missing field `value`"},
             {R"([{"verb":"fill","ref":"@e1","value":5}])",
              "action[0] doesn't match the canonical schema: invalid type: integer `5`, expected a string"},
             {R"([["click"]])", "action[0] doesn't match the canonical schema: invalid length 0, expected struct "
                                "variant Action::Click with 1 element"},
             {R"([[]])", "action[0] doesn't match the canonical schema: invalid length 0, expected internally tagged "
                         "enum Action"},
             {R"([["open","u"],["open","u"],5])", "action[2] doesn't match the canonical schema: invalid type: "
                                                  "integer `5`, expected internally tagged enum Action"},
         })
        EXPECT_EQ(parse(text), outcome) << text;
}

} // namespace
} // namespace mavo::test
