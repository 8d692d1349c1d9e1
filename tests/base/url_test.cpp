/*
 * Short texts check how URLs are parsed, joined and edited, and how form pairs are encoded and
 * read back. Parse failures are matched by their exact message, while the other URL tests start
 * from texts that must parse.
 */
#include "base/percent_encoding.h"
#include "base/url.h"

#include <gtest/gtest.h>

namespace mavo::test {
namespace {

Url url(std::string_view text) {
    return Url::parse(text).value();
}

TEST(Url, SaysWhyATextDoesNotParse) {
    // In `example.test/a:b` the slash comes before the colon, so there is no scheme. 65536 is one
    // past the largest port.
    for (const auto& [text, reason] : std::initializer_list<std::pair<const char*, const char*>>{
             {"", "relative URL without a base"},
             {"example.test/a:b", "relative URL without a base"},
             {"http://", "empty host"},
             {"x://user@:1/", "empty host"},
             {"http://a.test:65536/", "invalid port number"},
             {"http://[::1]:x/", "invalid port number"},
             {"http://1.2.3.256/", "invalid IPv4 address"},
             {"http://[::g]/", "invalid IPv6 address"},
             {" http://a b/", "invalid domain character"},
             {"http://\uFFFD.test/", "invalid international domain name"},
         }) {
        const auto parsed = Url::parse(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message, reason) << text;
    }
    EXPECT_EQ(url("mailto:a@b").join("x").error().message, "relative URL with a cannot-be-a-base base");
    EXPECT_EQ(url("http://a.test/").join("//b.test:x").error().message, "invalid port number");
}

TEST(Url, AnEmptyQueryIsNotAnAbsentOne) {
    EXPECT_EQ(url("http://a.test/?#").query(), "");
    // The `?` comes after `#` and so belongs to the fragment.
    EXPECT_EQ(url("http://a.test/#?").query(), std::nullopt);

    Url edited = url("http://a.test/?q#f");
    const Url copy = edited;
    // An empty string keeps the `?`, whereas nullopt removes the `#` as well.
    edited.set_query("");
    edited.set_fragment(std::nullopt);
    EXPECT_EQ(edited.href(), "http://a.test/?");
    EXPECT_EQ(copy.href(), "http://a.test/?q#f");
}

TEST(Url, KnowsItsHostAndPort) {
    // A port equal to the scheme's default is dropped in parsing.
    EXPECT_EQ(url("https://a.test:443").port(), std::nullopt);
    EXPECT_EQ(url("https://a.test:443").port_or_default(), 443);
    EXPECT_TRUE(url("http://0x7f.1/").host_is_ip_address());
    EXPECT_FALSE(url("http://1.2.3.a4/").host_is_ip_address());
}

TEST(FormEncoding, RoundTripsAndForgivesBadEscapes) {
    const FormPairs pairs = {{"a b", "é&=+*~"}, {"", ""}};
    EXPECT_EQ(serialize_form_urlencoded(pairs), "a+b=%C3%A9%26%3D%2B*%7E&=");
    EXPECT_EQ(parse_form_urlencoded(serialize_form_urlencoded(pairs)), pairs);
    // The empty piece before `&` gives no pair, broken escapes stay as written, and only the first
    // `=` splits name from value.
    EXPECT_EQ(parse_form_urlencoded("&%zz%4&a=%FF=%41"), (FormPairs{{"%zz%4", ""}, {"a", "\uFFFD=A"}}));
}

} // namespace
} // namespace mavo::test
