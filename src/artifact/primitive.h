#pragma once

#include "base/json.h"
#include "base/url.h"

#include <string_view>
#include <vector>

// The shell-like operations of a trace, and their results. Only `cd` to a URL is ever run; the others are read and
// written back. So each is held as the JSON that it is written as: its "op" first, then its fields in declaration
// order, with defaults filled in, URLs normalised and unknown keys gone. Decoding that gives the same again, which
// the signature of a receipt depends on.
namespace mavo::artifact {

struct PrimitiveOp {
    OrderedJson record;
};

struct PrimitiveResult {
    OrderedJson record;
};

using Trace = std::vector<PrimitiveOp>;

Result<> decode_json(const Json& value, PrimitiveOp& op);
Result<> decode_json(const Json& value, PrimitiveResult& result);

/// The trace of one `cd` to `url`.
Trace open_url_trace(const Url& url);

PrimitiveResult cd_result(const Url& url, std::string_view content_hash);

/// The BLAKE3 of the trace as a compact JSON array, in hexadecimal. Unlike our other hashes, it is not over the
/// canonical form.
std::string trace_hash(const Trace& trace);

} // namespace mavo::artifact
