/*
 * Checks how a form's snapshot becomes a request: a multipart body for POST, a query for GET, and
 * the decoding of the snapshot from JSON.
 */
#include "base/json.h"
#include "base/json_decoder.h"
#include "web/api/form_request.h"

#include <gtest/gtest.h>

namespace mavo::web {
namespace {

// Has both a query and a fragment, so that a test can see which of them survives.
const Url BASE = Url::parse("https://h.test/form?old=1#frag").value();

// The enctype's odd case and spaces are deliberate: each test that posts also shows that it still
// counts as multipart.
FormSnapshot post(std::vector<FormEntry> entries) {
    return {.matched = true, .method = "POST", .enctype = " Multipart/Form-Data ", .entries = std::move(entries)};
}

// A raw quote would end the quoted name early, and a raw line break would start a header line of
// its own.
TEST(FormRequest, NoFieldForgesAPart) {
    const auto request = build_form_request(post({{"a\"\r\nb", "1", "text"}, {"f", "", "file", "x\".txt"}}), BASE);
    ASSERT_TRUE(request);
    const std::string& body = *request->body;
    EXPECT_NE(body.find("name=\"a%22%0D%0Ab\"\r\n\r\n1\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("filename=\"x%22.txt\""), std::string::npos) << body;
}

// A value that held the delimiter would end its part early, so a number is appended until the data
// lacks the result. The third row holds both the fixed boundary and the one ending in 1, which
// leads to 2.
TEST(FormRequest, KeepsTheFixedBoundaryUnlessTheDataHoldsIt) {
    const std::string fixed = "----mavo-multipart-boundary-d6b7e6c5f48e";
    const std::pair<std::string, std::string> rows[] = {
        {"plain", fixed},
        {fixed, fixed + "1"},
        {fixed + " and " + fixed + "1", fixed + "2"},
    };
    for (const auto& [value, boundary] : rows) {
        const auto request = build_form_request(post({{"a", value, "text"}}), BASE);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->headers.at(0).second, "multipart/form-data; boundary=" + boundary) << value;
        EXPECT_TRUE(request->body->ends_with("--" + boundary + "--\r\n")) << value;
    }
}

TEST(FormRequest, AGetReplacesTheQueryAndKeepsTheFragment) {
    FormSnapshot snapshot{.matched = true, .entries = {{"q", "a b", "text"}, {"r", "é", "text"}}};
    EXPECT_EQ(build_form_request(snapshot, BASE)->url, "https://h.test/form?q=a+b&r=%C3%A9#frag");
    // The action resolves to `/form?x=1` without the base's fragment; the empty entry list then
    // replaces `x=1`, and not even the question mark stays.
    snapshot.entries.clear();
    snapshot.action = "?x=1";
    EXPECT_EQ(build_form_request(snapshot, BASE)->url, "https://h.test/form");
    snapshot.action = "rel";
    EXPECT_EQ(build_form_request(snapshot, Url::parse("about:blank").value()).error().message,
              "form action `rel` invalid: relative URL with a cannot-be-a-base base");
}

// The engine's submit action decodes the value of the snapshot script, and the script's own submissions its text.
TEST(FormRequest, DecodesOnlyObjectsForBothRecords) {
    const std::pair<std::string, bool> rows[] = {
        {R"({"matched": true, "entries": [{"name": "a", "value": "1", "kind": "text"}]})", true},
        {R"({"matched": true, "entries": [["a", "1", "text"]]})", false},
        {R"([true])", false},
        {R"({"matched": true, "entries": {"name": "a", "value": "1", "kind": "text"}})", false},
    };
    for (const auto& [text, decodes] : rows) {
        EXPECT_EQ(from_json<FormSnapshot>(parse_json(text).value()).has_value(), decodes) << text;
        EXPECT_EQ(parse_form_snapshot(text).has_value(), decodes) << text;
    }
}

} // namespace
} // namespace mavo::web
