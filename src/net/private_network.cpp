/*
 * Decides whether an address lies in a private or otherwise blocked range, and turns that into an
 * error that names host and address. Addresses are kept as bytes in network order and compared
 * with tables of prefixes. The URL checks consult the environment first and let host names
 * through, while check_address judges whatever address it is given.
 */
#include "net/private_network.h"

#include "base/ascii.h"
#include "base/environment.h"
#include "base/text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <span>

namespace mavo::net {

namespace {

struct Range {
    std::array<uint8_t, 16> first;
    unsigned prefix_bits;

    bool contains(std::span<const uint8_t> address) const {
        for (unsigned bit = 0; bit < prefix_bits; ++bit) {
            if ((address[bit / 8] ^ first[bit / 8]) & (0x80 >> bit % 8))
                return false;
        }
        return true;
    }
};

constexpr Range BLOCKED_V4[] = {
    {{0, 0, 0, 0}, 32}, // unspecified
    {{10}, 8},          // private
    {{100, 64}, 10},    // shared by a carrier's customers
    {{127}, 8},         // loopback
    {{169, 254}, 16},   // link-local, and the metadata services of clouds
    {{172, 16}, 12},    // private
    {{192, 168}, 16},   // private
};

constexpr Range BLOCKED_V6[] = {
    {{}, 127},          // unspecified and loopback
    {{0xFC}, 7},        // unique local
    {{0xFE, 0x80}, 10}, // link-local
};

constexpr Range V4_MAPPED = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96};

bool any_contains(std::span<const Range> ranges, std::span<const uint8_t> address) {
    return std::ranges::any_of(ranges, [&](const Range& range) { return range.contains(address); });
}

} // namespace

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    if (text.starts_with('[') && text.ends_with(']'))
        text = text.substr(1, text.size() - 2);
    // A colon can occur only in IPv6, so it settles the family. A host name then fails in
    // inet_pton, which returns 1 only for a well-formed address.
    IpAddress ip{.is_v6 = text.contains(':')};
    if (inet_pton(ip.is_v6 ? AF_INET6 : AF_INET, std::string(text).c_str(), ip.bytes.data()) != 1)
        return std::nullopt;
    return ip;
}

std::string IpAddress::to_string() const {
    char text[INET6_ADDRSTRLEN];
    return inet_ntop(is_v6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
}

bool private_networks_blocked() {
    const auto value = environment_variable("MAVO_BLOCK_PRIVATE_NETWORKS");
    // An unset variable, or any other word, leaves the guard off; " TRUE " turns it on.
    return value && is_one_of(ascii_lowercase(trim(*value)), {"1", "on", "yes", "true"});
}

bool is_blocked_ip(const IpAddress& ip) {
    if (!ip.is_v6)
        return any_contains(BLOCKED_V4, ip.bytes);
    if (V4_MAPPED.contains(ip.bytes))
        return any_contains(BLOCKED_V4, std::span(ip.bytes).last(4));
    return any_contains(BLOCKED_V6, ip.bytes);
}

Result<> check_address(std::string_view host, const IpAddress& ip) {
    if (is_blocked_ip(ip))
        return fail("private_network_blocked: {} resolves to {} (private/loopback/metadata range)", host,
                    ip.to_string());
    return {};
}

Result<> check_parsed_url_private_network(const Url& url) {
    if (!private_networks_blocked())
        return {};
    const auto ip = IpAddress::parse(url.host());
    // A host that is a name has no address yet and passes here.
    return ip ? check_address(url.host(), *ip) : Result<>();
}

Result<> check_url_private_network(std::string_view url) {
    if (!private_networks_blocked())
        return {};
    const auto parsed = Url::parse(url);
    return parsed ? check_parsed_url_private_network(*parsed) : Result<>();
}

} // namespace mavo::net
