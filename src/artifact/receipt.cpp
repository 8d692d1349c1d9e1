/*
 * Turns a receipt into JSON and back, and derives the bytes that its signature covers.
 * `receipt_to_json` stands behind both the file's text and the signed bytes, while `read_receipt`
 * mirrors it field by field, so a new field has to be added to both to survive a round trip.
 * Operations and results pass through as the records that their own decoding has normalised. Any
 * change to what is written here for a given receipt also changes its signed bytes, and older
 * signatures no longer match.
 */
#include "artifact/receipt.h"

#include "base/json_decoder.h"

namespace mavo::artifact {

namespace {

// Indexed by `ReceiptMode`: writing, decoding and parsing all convert between position and
// enumerator, so the order must be that of the enum. "recording" is at 1, as is `Recording`.
constexpr std::string_view MODE_NAMES[] = {"deterministic", "recording", "live"};

// Starts from an array so that no primitives give `[]`, which `read_receipt` needs because both
// lists are required.
template <class Primitive>
OrderedJson records_of(const std::vector<Primitive>& primitives) {
    OrderedJson records = OrderedJson::array();
    for (const Primitive& primitive : primitives)
        records.push_back(primitive.record);
    return records;
}

OrderedJson cost_to_json(const Cost& cost) {
    return {{"bytes", cost.bytes},
            {"cpu_ms", cost.cpu_ms},
            {"wall_ms", cost.wall_ms},
            {"planner_tokens", cost.planner_tokens}};
}

OrderedJson anchor_to_json(const TsaAnchor& anchor) {
    return {{"tsa_url", anchor.tsa_url},
            {"hash_alg", anchor.hash_alg},
            {"message_imprint_hex", anchor.message_imprint_hex},
            {"token_b64", anchor.token_b64},
            {"gen_time", anchor.gen_time}};
}

// Fields are appended in the order a receipt file shows them. Those that `read_receipt` requires
// are written without a condition, even when zero or empty.
OrderedJson receipt_to_json(const Receipt& receipt) {
    OrderedJson record;
    append_member(record, "trace", records_of(receipt.trace));
    append_member(record, "results", records_of(receipt.results));
    // Here and for `planner_id`, empty stands for absent. A file with `"planner_id":""` and one
    // without the key therefore give the same record and the same signed bytes.
    if (!receipt.pages_seen.empty())
        append_member(record, "pages_seen", receipt.pages_seen);
    append_member(record, "trace_hash", receipt.trace_hash);
    if (!receipt.planner_id.empty())
        append_member(record, "planner_id", receipt.planner_id);
    append_member(record, "seed", receipt.seed);
    append_member(record, "mode", MODE_NAMES[std::to_underlying(receipt.mode)]);
    append_member(record, "cost", cost_to_json(receipt.cost));
    // Tests for presence, not for the value: 0 is a real position, that of the first operation.
    if (receipt.failed_at)
        append_member(record, "failed_at", *receipt.failed_at);
    if (receipt.error)
        append_member(record, "error", *receipt.error);
    if (receipt.signature)
        append_member(record, "signature", signature_to_json(*receipt.signature));
    if (receipt.tsa_anchor)
        append_member(record, "tsa_anchor", anchor_to_json(*receipt.tsa_anchor));
    if (receipt.produced_plat_hash)
        append_member(record, "produced_plat_hash", *receipt.produced_plat_hash);
    if (receipt.canon)
        append_member(record, "canon", *receipt.canon);
    return record;
}

} // namespace

// These are static because argument-dependent lookup does not see into an anonymous namespace.
static Result<> decode_json(const Json& value, ReceiptMode& mode) {
    // The decoder's index into `MODE_NAMES` is the enumerator's value.
    mode = static_cast<ReceiptMode>(TRY(decode_enumerator(value, MODE_NAMES)));
    return {};
}

static Result<> decode_json(const Json& value, Cost& cost) {
    return decode_record(value, {"struct Cost"},
                         {required_field("bytes", cost.bytes), required_field("cpu_ms", cost.cpu_ms),
                          required_field("wall_ms", cost.wall_ms),
                          required_field("planner_tokens", cost.planner_tokens)});
}

static Result<> decode_json(const Json& value, TsaAnchor& anchor) {
    return decode_record(value, {"struct TsaAnchor"},
                         {required_field("tsa_url", anchor.tsa_url), required_field("hash_alg", anchor.hash_alg),
                          required_field("message_imprint_hex", anchor.message_imprint_hex),
                          required_field("token_b64", anchor.token_b64), required_field("gen_time", anchor.gen_time)});
}

// The match is exact, so "live" gives `Live` while "Live" gives none.
std::optional<ReceiptMode> parse_receipt_mode(std::string_view name) {
    const auto* found = std::ranges::find(MODE_NAMES, name);
    if (found == std::end(MODE_NAMES))
        return std::nullopt;
    return static_cast<ReceiptMode>(found - MODE_NAMES);
}

// Required are the fields that `receipt_to_json` writes unconditionally, and defaulted are those
// it may leave out. A field moved from one group to the other must change in both functions, or a
// receipt written here might not be read again.
Result<Receipt> read_receipt(const Json& value) {
    Receipt receipt;
    TRY(decode_record(value, {"struct Receipt"},
                      {
                          required_field("trace", receipt.trace),
                          required_field("results", receipt.results),
                          defaulted_field("pages_seen", receipt.pages_seen),
                          required_field("trace_hash", receipt.trace_hash),
                          defaulted_field("planner_id", receipt.planner_id),
                          required_field("seed", receipt.seed),
                          required_field("mode", receipt.mode),
                          required_field("cost", receipt.cost),
                          defaulted_field("failed_at", receipt.failed_at),
                          defaulted_field("error", receipt.error),
                          defaulted_field("signature", receipt.signature),
                          defaulted_field("tsa_anchor", receipt.tsa_anchor),
                          defaulted_field("produced_plat_hash", receipt.produced_plat_hash),
                          defaulted_field("canon", receipt.canon),
                      }));
    return receipt;
}

std::string write_receipt_json(const Receipt& receipt) {
    return to_pretty_json(receipt_to_json(receipt));
}

// Gives the same bytes before and after signing, so signer and verifier can both call it on the
// receipt as they hold it. Everything but the signature is covered, so `canon`,
// `produced_plat_hash` and any anchor have to be set before signing.
std::string receipt_canonical_bytes(const Receipt& receipt) {
    Json value = receipt_to_json(receipt);
    // Replaces a signature that is there and adds the key when there is none. The signature cannot
    // cover itself, but its key is part of the signed form.
    value["signature"] = nullptr;
    // An absent anchor is signed as null, unlike the other optional fields, whose keys are simply
    // missing. An anchor that is present stays and is signed.
    if (!receipt.tsa_anchor)
        value["tsa_anchor"] = nullptr;
    return to_canonical_json(value);
}

} // namespace mavo::artifact
