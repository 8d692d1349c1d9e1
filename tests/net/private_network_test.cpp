/*
 * Checks the guard against private, loopback and metadata addresses, from single values up to
 * whole requests. It is turned on by an environment variable, set for one scope, or by the
 * client's own option. Literal addresses are judged from the URL alone, names only after they are
 * resolved. The last test skips the client and hands addresses straight to the transport, to show
 * that it connects to those and makes no lookup of its own.
 */
#include "net/private_network.h"
#include "peers.h"

#include <gtest/gtest.h>

namespace mavo::test {
namespace {

using namespace net;

constexpr const char* SWITCH = "MAVO_BLOCK_PRIVATE_NETWORKS";

TEST(Guard, IsTurnedOnByFourWords) {
    // Case and surrounding white space do not matter, but the whole value has to match: " yes\n"
    // counts, while "yes please" below does not.
    for (const char* value : {"1", "ON", " yes\n", "True"}) {
        const ScopedVariable variable(SWITCH, value);
        EXPECT_TRUE(private_networks_blocked()) << value;
    }
    for (const char* value : {"", "0", "2", "y", "yes please"}) {
        const ScopedVariable variable(SWITCH, value);
        // A loopback URL passes only while the guard is off, so success here proves that the value
        // did not turn it on.
        EXPECT_TRUE(check_url_private_network("http://127.0.0.1/")) << value;
    }
}

TEST(Guard, KnowsTheEdgesOfEveryRange) {
    for (auto text :
         {"0.0.0.0", "10.255.0.1", "100.64.0.1", "100.127.255.255", "127.9.9.9", "169.254.169.254", "172.16.0.0",
          "172.31.255.255", "192.168.0.1", "::", "::1", "fc00::", "fdff::1", "fe80::1", "febf::1", "::ffff:10.1.2.3"})
        EXPECT_TRUE(is_blocked_ip(IpAddress::parse(text).value())) << text;
    for (auto text : {"0.0.0.1", "11.0.0.0", "100.63.255.255", "100.128.0.1", "172.15.0.1", "172.32.0.1", "192.0.2.1",
                      "::2", "fe00::1", "fec0::1", "a00::1", "::ffff:8.8.8.8"})
        EXPECT_FALSE(is_blocked_ip(IpAddress::parse(text).value())) << text;
}

TEST(Guard, RefusesEverySpellingOfALiteralAddress) {
    const ScopedVariable variable(SWITCH, "1");
    for (const auto& [host, words] : std::initializer_list<std::pair<std::string, std::string>>{
             {"0x7f.1", "127.0.0.1 resolves to 127.0.0.1"},
             {"2130706433", "127.0.0.1 resolves to 127.0.0.1"},
             {"[::1]", "[::1] resolves to ::1"},
             {"[::ffff:10.1.2.3]", "[::ffff:a01:203] resolves to ::ffff:10.1.2.3"},
         }) {
        const std::string message = "private_network_blocked: " + words + " (private/loopback/metadata range)";
        EXPECT_EQ(check_url_private_network("http://" + host).error().message, message);
        EXPECT_EQ(text_of(HttpClient({}).get("http://" + host)), message);
    }
    // This check passes a name, even localhost, and text that is no URL; a name is judged when the
    // client resolves it, as the next test shows.
    EXPECT_TRUE(check_url_private_network("http://localhost/"));
    EXPECT_TRUE(check_url_private_network("no URL"));
}

TEST(Guard, JudgesANameByWhatItResolvesTo) {
    Site site;
    const HttpClient client({.timeout = std::chrono::minutes(1), .guarded = true});
    EXPECT_EQ(failure_of(client.get(fmt::format("http://localhost:{}/", site.port()))), HttpErrorKind::Guard);
    EXPECT_EQ(failure_of(client.get("http://*/")), HttpErrorKind::NameResolution);
    // The refusal comes before any connection, so the running site sees nothing.
    EXPECT_TRUE(site.requests().empty());
}

TEST(Guard, HasTheTransportKeepToTheCheckedAddresses) {
    Site site;
    site.page("/", "reached");
    const auto body_from = [&](std::string_view host, const Words& addresses) {
        Hop hop{.method = "GET",
                .url = Url::parse(fmt::format("http://{}:{}/", host, site.port())).value(),
                .body_cap = 100};
        for (const std::string& text : addresses)
            hop.addresses.push_back(IpAddress::parse(text).value());
        std::string body;
        make_network_transport()->exchange({hop}, [&](size_t, const HttpResult<HopResponse>& answer) {
            body = answer ? answer->body : "failed";
            return std::nullopt;
        });
        return body;
    };
    // Nothing of the site answers on the first two addresses, so the transport has to go on to the
    // third. The name itself needs no DNS entry.
    EXPECT_EQ(body_from("pinned.test", {"::1", "127.0.0.2", "127.0.0.1"}), "reached");
    // The given addresses must also apply to a host written with a final dot.
    EXPECT_EQ(body_from("pinned.test.", {"127.0.0.1"}), "reached");
    // A lookup of its own, for either address family, would find the site.
    EXPECT_EQ(body_from("localhost", {"127.0.0.2"}), "failed");
    EXPECT_EQ(body_from("localhost", {"::1"}), "failed");
}

} // namespace
} // namespace mavo::test
