#include "base/ascii.h"
#include "base/blake3.h"
#include "net/cassette.h"
#include "support/json.h"

#include <gmock/gmock.h>

namespace mavo::test {
namespace {

using namespace net;
using testing::HasSubstr;

std::string replayed(const Cassette& cassette, const RecordKey& request) {
    const auto response = cassette.replay(request);
    return response ? response->body : response.error().message;
}

TEST(Cassette, WritesItsRecordsAndReadsThemBack) {
    Cassette cassette;
    EXPECT_EQ(cassette.to_json(), json(R"({"records":[]})"));
    cassette.record({"post", "http://a.test/", "q"},
                    {.status = 201, .final_url = "http://b.test/", .headers = {{"a", "b"}}, .body = "hi"});

    Json expected =
        json(R"({"records":[{"method":"POST","url":"http://a.test/","final_url":"http://b.test/","status":201,
        "request_body_b64":"cQ==","response_headers":[["a","b"]],"response_body_b64":"aGk="}]})");
    expected["records"][0]["response_body_blake3"] = blake3_hex("hi");
    EXPECT_EQ(cassette.to_json(), expected);
    EXPECT_EQ(Cassette::from_json(expected).value()->to_json(), expected);
}

TEST(Cassette, AnswersWithTheFirstExactMatch) {
    Cassette cassette;
    cassette.record({"GET", "http://a.test/x"}, {.body = "first"});
    cassette.record({"GET", "http://a.test/x"}, {.body = "second"});
    cassette.record({"GET", "http://a.test/x", "body"}, {.body = "third"});

    EXPECT_EQ(replayed(cassette, {"get", "http://a.test/x"}), "first");
    EXPECT_EQ(replayed(cassette, {"GET", "http://a.test/x"}), "first");
    EXPECT_EQ(replayed(cassette, {"GET", "http://a.test/x", "body"}), "third");
    EXPECT_EQ(replayed(cassette, {"GET", "http://a.test/x/"}),
              "cassette miss: GET http://a.test/x/ not recorded (cassette has 3 entries)");
    EXPECT_FALSE(cassette.replay({"POST", "http://a.test/x"}));
}

TEST(Cassette, ChecksABodyAgainstItsHash) {
    const std::string hash = blake3_hex("hi");
    for (const auto& [body, stored_hash, outcome] : std::initializer_list<std::array<std::string, 3>>{
             {"aGk=", "", "hi"},
             {"aGk=", ascii_uppercase(hash), "hi"},
             {"aGk", hash, "cassette base64 decode error: Invalid padding"},
             {"aGk=", "00",
              "cassette body hash mismatch: GET u expected blake3 00, got " + hash + " (record tampered or corrupted)"},
         }) {
        const Cassette cassette(
            {{.method = "GET", .url = "u", .response_body_b64 = body, .response_body_blake3 = stored_hash}});
        EXPECT_EQ(replayed(cassette, {"GET", "u"}), outcome);
    }
}

TEST(Cassette, ReadsArrayRecordsAndRefusesMalformedOnes) {
    const auto cassette = Cassette::from_json(json(R"({"other":1,"records":[["GET","u","f","",200,[],"aGk=",""]]})"));
    EXPECT_EQ(replayed(*cassette.value(), {"GET", "u"}), "hi");

    for (const auto& [text, complaint] : std::initializer_list<std::pair<const char*, const char*>>{
             {"1", "struct Cassette"},
             {"{}", "missing field `records`"},
             {R"({"records":[{"method":"GET"}]})", "missing field `url`"},
             {R"({"records":[["GET"]]})", "struct Record with 8 elements"},
             {R"({"records":[["GET","u","f","",65536,[],"",""]]})", "u16"},
             {R"({"records":[["GET","u","f","",200,[["a"]],"",""]]})", "a tuple of size 2"},
         }) {
        const auto refused = Cassette::from_json(json(text));
        ASSERT_FALSE(refused) << text;
        EXPECT_THAT(refused.error().message, HasSubstr(complaint));
    }
}

} // namespace
} // namespace mavo::test
