#pragma once

#include "base/result.h"
#include "base/url.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The private-network guard, which keeps requests away from the machine's own networks. The checks here judge literal
// addresses only; a guarded `HttpClient` also judges what each host name resolves to.
namespace mavo::net {

struct IpAddress {
    /// Dotted decimal, or IPv6 with or without brackets.
    static std::optional<IpAddress> parse(std::string_view text);
    /// Without brackets.
    std::string to_string() const;

    bool is_v6 = false;
    /// In network order; an IPv4 address takes the first four.
    std::array<uint8_t, 16> bytes{};
};

/// Whether MAVO_BLOCK_PRIVATE_NETWORKS turns the guard on at this moment.
bool private_networks_blocked();

/// Loopback, private, link-local, shared, unspecified and unique-local addresses.
bool is_blocked_ip(const IpAddress& ip);

/// Refuses a blocked address of `host`, whether the guard is on or not. The message of this and the next two is
/// "private_network_blocked: HOST resolves to IP (private/loopback/metadata range)".
Result<> check_address(std::string_view host, const IpAddress& ip);

/// With the guard on, refuses a URL whose host is a blocked address.
Result<> check_parsed_url_private_network(const Url& url);

/// The same for a text. One that is no URL passes, and fails when it is requested.
Result<> check_url_private_network(std::string_view url);

} // namespace mavo::net
