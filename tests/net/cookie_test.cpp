#include "net/cookie_jar.h"

#include <gtest/gtest.h>

namespace mavo::test {
namespace {

using namespace net;
using namespace std::literals;

Url url(std::string_view text) {
    return Url::parse(text).value();
}

TEST(SetCookie, KeepsTheAttributesThatPagesReport) {
    EXPECT_EQ(parse_set_cookie(" a = b=c ;DOMAIN=.Example.com; path=/x; Secure; httponly; SameSite=Lax")->cookie,
              (ResponseCookie{"a", "b=c", "Example.com", "/x", false, true, true}));
    EXPECT_EQ(parse_set_cookie("a=; Domain=")->cookie, (ResponseCookie{"a", ""}));
    for (auto text : {"", "a", "=b", "a; b=c", "a=\xFF", "a=b\r\nEvil: 1"})
        EXPECT_FALSE(parse_set_cookie(text)) << text;
}

TEST(HttpDate, ReadsEveryFormAndRefusesImpossibleOnes) {
    for (auto text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"})
        EXPECT_EQ(parse_http_date(text), std::chrono::sys_seconds(784'111'777s)) << text;
    for (auto text : {"", "06 Nov 1994", "31 Feb 1994 08:49:37", "06 Nov 1994 24:00:00", "06 Nov 1600 08:49:37"})
        EXPECT_FALSE(parse_http_date(text)) << text;
}

TEST(CookieJar, SendsACookieOnlyWhereItBelongs) {
    struct Row {
        const char *from, *attributes, *to;
        bool sent;
    };
    for (const auto& [from, attributes, to, sent] : std::initializer_list<Row>{
             {"http://a.test/", "", "https://a.test:8443/x", true},
             {"http://a.test/", "", "http://www.a.test/", false},
             {"http://www.a.test/", "Domain=.A.test", "http://x.y.a.test/", true},
             {"http://a.test/", "Domain=a.test", "http://nota.test/", false},
             {"http://a.test/", "Domain=b.test", "http://b.test/", false},
             {"http://a.test/", "Domain=test", "http://b.test/", false},
             {"http://a.test./", "Domain=test.", "http://b.test./", false},
             {"http://localhost/", "Domain=localhost", "http://localhost/", true},
             {"http://10.0.0.1/", "Domain=0.0.1", "http://10.0.0.1/", false},
             {"http://a.test/dir/page", "", "http://a.test/dir", true},
             {"http://a.test/dir/page", "Path=relative", "http://a.test/", false},
             {"http://a.test/", "Path=/dir", "http://a.test/dir/x", true},
             {"http://a.test/", "Path=/dir", "http://a.test/directory", false},
             {"https://a.test/", "Secure", "https://a.test/", true},
             {"https://a.test/", "Secure", "http://a.test/", false},
             {"http://a.test/", "Expires=Thu, 01 Jan 1970 00:00:01 GMT", "http://a.test/", false},
             {"http://a.test/", "Max-Age=99999999999999999999; Expires=1 Jan 1970 0:0:1", "http://a.test/", true},
             {"http://a.test/", "Max-Age=-1", "http://a.test/", false},
             {"http://a.test/", "Max-Age=0x", "http://a.test/", true},
             {"about:blank", "", "about:blank", false},
         }) {
        CookieJar jar;
        jar.store(url(from), "c=1; "s + attributes);
        EXPECT_EQ(jar.cookie_header(url(to)), sent ? "c=1" : "") << from << ' ' << attributes << ' ' << to;
    }
}

TEST(CookieJar, OrdersByPathThenAgeAndReplacesInPlace) {
    const Url page = url("http://www.a.test/dir/page");
    CookieJar jar;
    for (auto text : {"z=1; Path=/; Domain=a.test", "gone=1", "a=1; Path=/", "deep=1", "z=2; Path=/; Domain=a.test",
                      "gone=; Max-Age=0"})
        jar.store(page, text);
    EXPECT_EQ(jar.cookie_header(page), "deep=1; z=2; a=1");
}

TEST(CookieJar, KeepsScriptsAwayFromHttpOnlyCookies) {
    const Url page = url("http://a.test/");
    CookieJar jar;
    jar.store(page, "id=1; HttpOnly");
    for (auto text : {"id=forged", "id=; Max-Age=0", "planted=1; HttpOnly", "own=1"})
        jar.store(page, text, CookieAccess::Script);
    EXPECT_EQ(jar.cookie_header(page), "id=1; own=1");
    EXPECT_EQ(jar.cookie_header(page, CookieAccess::Script), "own=1");

    for (int i = 0; i < 500; ++i)
        jar.store(page, fmt::format("flood{}=1", i), CookieAccess::Script);
    const auto cookies = jar.matching(page);
    EXPECT_EQ(cookies.size(), 180);
    EXPECT_EQ(cookies.front().name, "id");
    EXPECT_EQ(cookies.back().name, "flood499");
}

} // namespace
} // namespace mavo::test
