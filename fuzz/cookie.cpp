// Cookies and data: URLs. The input is lines: the first is a data: URL, and each one after it is a Set-Cookie value
// stored from one of a few URLs, by HTTP or by a script as its first byte says. Then every URL asks what it carries.

#include "fuzz.h"
#include "net/cookie_jar.h"
#include "net/data_url.h"

#include <array>

namespace {

const std::array<mavo::Url, 6>& urls() {
    static const std::array<mavo::Url, 6> urls{
        mavo::Url::parse("https://fuzz.example/").value(),
        mavo::Url::parse("http://fuzz.example/dir/page").value(),
        mavo::Url::parse("https://sub.fuzz.example/dir/deeper/").value(),
        mavo::Url::parse("https://other.example:8443/x?y#z").value(),
        mavo::Url::parse("http://127.0.0.1/").value(),
        mavo::Url::parse("file:///tmp/x").value(),
    };
    return urls;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mavo;
    fuzz::Bytes input(data, size);
    (void)net::parse_data_url(input.until('\n'));

    net::CookieJar jar;
    while (!input.done()) {
        const uint8_t how = input.byte();
        const std::string_view line = input.until('\n');
        (void)net::parse_http_date(line);
        const Url& url = urls()[how % urls().size()];
        jar.store(url, line, how & 0x80 ? net::CookieAccess::Script : net::CookieAccess::Http);
    }
    for (const Url& url : urls()) {
        for (const auto access : {net::CookieAccess::Http, net::CookieAccess::Script}) {
            (void)jar.matching(url, access);
            (void)jar.cookie_header(url, access);
        }
    }
    return 0;
}
