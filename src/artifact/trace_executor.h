#pragma once

#include "artifact/receipt.h"

#include <functional>
#include <optional>
#include <string>

namespace mavo::artifact {

struct ReceiptOptions {
    /// Where to write the receipt; without it there is none.
    std::optional<std::string> receipt;
    /// The path of the identity key file, when it is not the default.
    std::optional<std::string> key;
    /// These two are only recorded.
    ReceiptMode mode = ReceiptMode::Deterministic;
    uint64_t seed = 0;
};

struct OpenedPage {
    /// After redirects.
    Url url;
    /// The page text, with its white space collapsed.
    std::string text;
};

/// Loads a page afresh. The message of a failure is recorded after "engine error: "; that of a failed fetch starts
/// with "I/O error: ".
using PageOpener = std::function<Result<OpenedPage>(const Url&)>;

/// Loads the identity key, runs the trace, and signs and writes its receipt. An operation that fails is recorded and
/// is no failure of this call. Without a receipt path it does nothing.
Result<> run_trace_and_sign_receipt(const PageOpener& open_page, Trace trace, const ReceiptOptions& options);

} // namespace mavo::artifact
