#pragma once

#include "base/json_fwd.h"
#include "net/http_message.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mavo::net {

/// One recorded exchange, as a plat stores it.
struct Record {
    std::string method;
    std::string url;
    std::string final_url;
    std::string request_body_b64;
    uint16_t status = 0;
    HeaderPairs response_headers;
    std::string response_body_b64;
    /// When empty, the body is not checked.
    std::string response_body_blake3;
};

/// What a record is found by: the method in any letter case, and the URL and the body byte for byte.
struct RecordKey {
    std::string_view method;
    std::string_view url;
    std::string_view body;
};

enum class ReplayErrorKind {
    /// "cassette miss: METHOD URL not recorded (cassette has N entries)", to which callers add their advice.
    Miss,
    /// "cassette base64 decode error: ..." or "cassette body hash mismatch: ...", which callers put a prefix to.
    DamagedBody,
};
using ReplayError = ErrorOf<ReplayErrorKind>;

/// The traffic of one run, in the order in which it was recorded. Pages, scripts and forms share it, on any threads.
class Cassette {
public:
    explicit Cassette(std::vector<Record> records = {}) : records_(std::move(records)) {}

    /// Reads the "cassette" member of a plat. One malformed record fails the whole.
    static Result<std::shared_ptr<Cassette>> from_json(const Json& value);
    /// `{"records": [...]}`
    Json to_json() const;

    void record(const RecordKey& request, const HttpResponse& response);

    /// The response of the first matching record, however often it is asked for. It has no `set_cookies`, and its
    /// `final_url` is the record's text, which need not be a URL.
    Result<HttpResponse, ReplayError> replay(const RecordKey& request) const;

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

} // namespace mavo::net
