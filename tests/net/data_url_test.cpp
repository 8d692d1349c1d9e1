#include "net/data_url.h"

#include <gtest/gtest.h>

namespace mavo::test {
namespace {

TEST(DataUrl, DecodesItsPayload) {
    for (const auto& [text, media_type, body] : std::initializer_list<std::array<std::string_view, 3>>{
             {"data:,hello", "text/plain;charset=US-ASCII", "hello"},
             {"data:TEXT/html; a=b,%3Ch1%3e,a+b", "TEXT/html; a=b", "<h1>,a b"},
             {"data:a/b,%41+100%", "a/b", "A 100%"},
             {"data:a/b,%41%4", "a/b", "A%4"},
             {"data:a/b,%41+%zz", "a/b", "%41+%zz"},
             {"data:a/b;base64;base64,aG Vs\nbG8=!", "a/b", "hello"},
             {"data:;base64,aGVsb", "text/plain;charset=US-ASCII", "hel"},
             {"data:a/b;BASE64,aGk=", "a/b;BASE64", "aGk="},
         }) {
        const auto data = net::parse_data_url(text);
        ASSERT_TRUE(data) << text;
        EXPECT_EQ(data->media_type, media_type) << text;
        EXPECT_EQ(data->body, body) << text;
    }
    for (auto text : {"data:text/html", "DATA:,a", "data:;base64,a-b_", "http://a.test/,"})
        EXPECT_FALSE(net::parse_data_url(text)) << text;
}

} // namespace
} // namespace mavo::test
