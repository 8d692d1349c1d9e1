/*
 * Keeps HTTP exchanges in memory, answers later requests from them, and converts the whole
 * collection to and from JSON. Bodies are held as base64, and a response body also has a BLAKE3
 * hash that is checked when it is replayed, not when the JSON is loaded. `record` appends under
 * the mutex, and `replay` searches under the same mutex for a record with equal method, URL and
 * request body. A replay fails in one of two ways: no record matches, or the matching one has a
 * damaged body.
 */
#include "net/cassette.h"

#include "base/ascii.h"
#include "base/base64.h"
#include "base/blake3.h"
#include "base/json.h"
#include "base/json_decoder.h"

#include <algorithm>

namespace mavo::net {

// Outside the anonymous namespace, so that the decoder of lists finds it.
static Result<> decode_json(const Json& value, Record& record) {
    // The names and shapes here must agree with `record_to_json`. The hash alone may be absent; it
    // then keeps its default, and an empty hash means that the body is not checked.
    return decode_record(value, {"struct Record"},
                         {
                             required_field("method", record.method),
                             required_field("url", record.url),
                             required_field("final_url", record.final_url),
                             required_field("request_body_b64", record.request_body_b64),
                             required_field("status", record.status),
                             required_field("response_headers", record.response_headers),
                             required_field("response_body_b64", record.response_body_b64),
                             defaulted_field("response_body_blake3", record.response_body_blake3),
                         });
}

namespace {

Json record_to_json(const Record& record) {
    // Headers are a list of pairs, not an object, so their order and repeated names survive, such
    // as two `set-cookie` lines.
    Json headers = Json::array();
    for (const auto& [name, value] : record.response_headers)
        headers.push_back(Json::array({name, value}));
    return {
        {"method", record.method},
        {"url", record.url},
        {"final_url", record.final_url},
        {"request_body_b64", record.request_body_b64},
        {"status", record.status},
        {"response_headers", std::move(headers)},
        {"response_body_b64", record.response_body_b64},
        {"response_body_blake3", record.response_body_blake3},
    };
}

// The hash covers the decoded bytes, not the base64 text, so decoding comes first. Its hex digits
// may be in either case.
Result<std::string, ReplayError> cassette_record_body(const Record& record) {
    auto body = decode_base64(record.response_body_b64);
    if (!body)
        return fail(ReplayErrorKind::DamagedBody, "cassette base64 decode error: {}", body.error().message);
    if (!record.response_body_blake3.empty()) {
        const std::string hash = blake3_hex(*body);
        if (!equals_ignoring_ascii_case(hash, record.response_body_blake3)) {
            return fail(ReplayErrorKind::DamagedBody,
                        "cassette body hash mismatch: {} {} expected blake3 {}, got {} (record tampered or corrupted)",
                        record.method, record.url, record.response_body_blake3, hash);
        }
    }
    return std::move(*body);
}

} // namespace

Result<std::shared_ptr<Cassette>> Cassette::from_json(const Json& value) {
    std::vector<Record> records;
    TRY(decode_record(value, {"struct Cassette"}, {required_field("records", records)}));
    return std::make_shared<Cassette>(std::move(records));
}

Json Cassette::to_json() const {
    // Starts as an array so that a cassette without records is written as an empty list, which
    // `from_json` can read as a list.
    Json records = Json::array();
    const std::lock_guard lock(mutex_);
    for (const Record& record : records_)
        records.push_back(record_to_json(record));
    Json cassette;
    cassette["records"] = std::move(records);
    return cassette;
}

void Cassette::record(const RecordKey& request, const HttpResponse& response) {
    // Encoding and hashing are done before the lock is taken, so that large bodies do not hold up
    // other threads. The upper-case method lets a request recorded as "get" match a replay of
    // "GET".
    Record record{
        .method = ascii_uppercase(request.method),
        .url = std::string(request.url),
        .final_url = response.final_url,
        .request_body_b64 = encode_base64(request.body),
        .status = response.status,
        .response_headers = response.headers,
        .response_body_b64 = encode_base64(response.body),
        .response_body_blake3 = blake3_hex(response.body),
    };
    const std::lock_guard lock(mutex_);
    // Nothing is replaced: a request recorded twice has two records, and `replay` finds the first.
    records_.push_back(std::move(record));
}

Result<HttpResponse, ReplayError> Cassette::replay(const RecordKey& request) const {
    // The request is brought into the stored form once, and the records are compared as text
    // without decoding them. A record loaded from JSON therefore matches only if its method is in
    // upper case and its body is encoded just as `encode_base64` does it.
    const std::string method = ascii_uppercase(request.method);
    const std::string body_b64 = encode_base64(request.body);

    // Held until the response is built, because `record` below points into the vector, and an
    // append from another thread could move its elements.
    const std::lock_guard lock(mutex_);
    const auto record = std::ranges::find_if(records_, [&](const Record& candidate) {
        return candidate.url == request.url && candidate.method == method && candidate.request_body_b64 == body_b64;
    });
    if (record == records_.end()) {
        return fail(ReplayErrorKind::Miss, "cassette miss: {} {} not recorded (cassette has {} entries)",
                    request.method, request.url, records_.size());
    }
    std::string body = TRY(cassette_record_body(*record));
    return HttpResponse{.status = record->status,
                        .final_url = record->final_url,
                        .headers = record->response_headers,
                        .body = std::move(body)};
}

} // namespace mavo::net
