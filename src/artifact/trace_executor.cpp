/*
 * Runs a trace of operations against a page opener and writes a signed receipt of what happened.
 * The identity key is loaded first, then the operations run in order until one fails, and the
 * finished receipt is signed and written. The receipt is the shared state: each operation that
 * succeeds adds a page hash and a result to it, and a failure is recorded in it.
 */
#include "artifact/trace_executor.h"

#include "artifact/key_store.h"
#include "base/blake3.h"
#include "base/json_decoder.h"
#include "base/text.h"

#include <filesystem>

namespace mavo::artifact {

namespace {

/// An operation that cannot be run yet.
struct Pending {
    /// The operation's tag or, for `cd`, its target's.
    std::string_view tag;
    // How the failure message names the operation.
    std::string_view rendering;
    // What the operation waits for, as the message puts it.
    std::string_view awaited;
};

// An operation whose tag stands here fails before the opener is called. One that does not is run
// as a `cd` to a URL, so a new kind of operation needs an entry or code of its own in
// run_operation.
constexpr Pending PENDING[] = {
    {"pwd", "pwd", "the engine's page-state surface"},
    {"ls", "ls", "the engine's accessibility tree and its cookie and storage surfaces"},
    {"element", "cd @element", "the engine's click and navigation surface"},
    {"back", "cd ..", "the engine's history surface"},
    {"previous", "cd -", "the engine's history surface"},
    {"cat", "cat", "the engine's accessibility tree and environment surfaces"},
    {"find", "find", "the engine's accessibility tree"},
    {"grep", "grep", "the engine's accessibility-tree text"},
    {"echo", "echo", "the engine's fill and environment surfaces"},
    {"rm", "rm", "the engine's fill and environment surfaces"},
    {"click", "click", "the engine's click surface"},
    {"submit", "submit", "the engine's submit surface"},
    {"wget", "wget", "the engine's resource-fetch surface"},
    {"wait", "wait", "a fake clock and the engine's wait surface"},
    {"screenshot", "screenshot", "the engine's render surface"},
    {"eval", "eval", "a script-evaluation surface"},
    {"diff", "diff", "a snapshot store"},
};

Result<> run_operation(const PageOpener& open_page, const PrimitiveOp& op, Receipt& receipt) {
    const OrderedJson& record = op.record;
    // A `cd` is told apart by its target's kind: with the kind "back" the tag is "back", and the
    // failure names "cd ..". The record must already have these keys with string values, since
    // nothing here checks for them.
    const auto& tag = (record["op"] == "cd" ? record["target"]["kind"] : record["op"]).get_ref<const std::string&>();
    if (const auto* pending = std::ranges::find(PENDING, tag, &Pending::tag); pending != std::end(PENDING))
        return fail("primitive not yet implemented: {} — pending {}", pending->rendering, pending->awaited);

    const Url url = TRY(decode_url(record["target"]["url"]));
    const OpenedPage page = TRY(with_prefix("engine error: ", open_page(url)));
    // The reference points into `pages_seen` and holds until the next page is added, so it is used
    // at once. The result takes the URL that the opener reports, not the one asked for.
    const std::string& content_hash = receipt.pages_seen.emplace_back(blake3_hex(page.text));
    receipt.results.push_back(cd_result(page.url, content_hash));
    return {};
}

Receipt run_trace(const PageOpener& open_page, Trace trace, const ReceiptOptions& options) {
    Receipt receipt{.trace = std::move(trace), .seed = options.seed, .mode = options.mode};
    // Taken from the receipt's copy, because the parameter has been moved from.
    receipt.trace_hash = trace_hash(receipt.trace);
    receipt.canon = RECEIPT_CANON;
    for (size_t position = 0; position < receipt.trace.size() && !receipt.failed_at; ++position) {
        // A failure is kept in the receipt and not returned. If the operation at position 2 fails,
        // the receipt has the pages of 0 and 1, and later operations are not run.
        if (auto ran = run_operation(open_page, receipt.trace[position], receipt); !ran) {
            receipt.failed_at = position;
            receipt.error = std::move(ran.error().message);
        }
    }
    return receipt;
}

Result<> write_receipt_file(const std::string& path, const Receipt& receipt) {
    if (const auto created = create_parent_directories(path); !created) {
        return fail("--receipt: failed to create parent dir `{}`: {}",
                    escape_control_characters(std::filesystem::path(path).parent_path().string()),
                    created.error().message);
    }
    return with_prefix(fmt::format("--receipt: failed to write `{}`: ", escape_control_characters(path)),
                       write_file_atomically(path, write_receipt_json(receipt)));
}

} // namespace

// Success means that the receipt was written, not that the trace ran through: a trace that stops
// halfway is still signed and saved, and only the receipt tells. Without a receipt path the trace
// is not run.
Result<> run_trace_and_sign_receipt(const PageOpener& open_page, Trace trace, const ReceiptOptions& options) {
    if (!options.receipt)
        return {};
    const std::string key_path = options.key.value_or(DEFAULT_KEY_PATH);
    // Loaded before the run, so a missing key is reported before a page is opened.
    const auto identity = decode_identity_key_file(key_path);
    if (!identity) {
        return fail("--receipt: failed to load identity key at `{}`: {}\n"
                    "(run `mavo identity init` first, or pass `--key <path>`)",
                    escape_control_characters(key_path), identity.error().message);
    }
    Receipt receipt = run_trace(open_page, std::move(trace), options);
    // Signed last, since the signature covers the canonical bytes of the receipt as the run left
    // it; a later change to a covered field would make it invalid.
    receipt.signature = identity->sign(receipt_canonical_bytes(receipt));
    return write_receipt_file(*options.receipt, receipt);
}

} // namespace mavo::artifact
