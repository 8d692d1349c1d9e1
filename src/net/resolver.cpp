#include "net/resolver.h"

#include "base/ascii.h"
#include "base/thread.h"

#include <netdb.h>

#include <algorithm>
#include <cstring>

namespace mavo::net {

namespace {

constexpr std::chrono::seconds LOOKUP_LIFETIME{60};

/// A URL's host may also hold signs such as "+", "*" and a leading "-", which mean something else to libcurl when it is
/// told the addresses of a name.
bool is_dns_name(std::string_view name) {
    return !name.starts_with('-') &&
           std::ranges::all_of(name, [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; });
}

IpAddress to_ip_address(const addrinfo& entry) {
    IpAddress ip{.is_v6 = entry.ai_family == AF_INET6};
    if (ip.is_v6)
        std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(entry.ai_addr)->sin6_addr,
                    sizeof(in6_addr));
    else
        std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(entry.ai_addr)->sin_addr, sizeof(in_addr));
    return ip;
}

std::vector<IpAddress> look_up(const std::string& name) {
    const addrinfo hints{.ai_socktype = SOCK_STREAM};
    addrinfo* entries = nullptr;
    if (!is_dns_name(name) || getaddrinfo(name.c_str(), nullptr, &hints, &entries) != 0)
        return {};
    std::vector<IpAddress> addresses;
    for (const addrinfo* entry = entries; entry; entry = entry->ai_next)
        addresses.push_back(to_ip_address(*entry));
    freeaddrinfo(entries);
    return addresses;
}

} // namespace

HttpResult<std::vector<IpAddress>> Resolver::resolve(const std::string& name, Deadline deadline) {
    const auto addresses = find_or_start(name);
    if (deadline && addresses.wait_until(*deadline) == std::future_status::timeout)
        return timed_out(name);
    if (!addresses.get().empty())
        return addresses.get();

    // A failure is forgotten, so that a retry asks again.
    const std::lock_guard lock(mutex_);
    lookups_.erase(name);
    return lookup_failed(name);
}

std::shared_future<std::vector<IpAddress>> Resolver::find_or_start(const std::string& name) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex_);
    Lookup& lookup = lookups_[name];
    if (lookup.addresses.valid() && now < lookup.expiry)
        return lookup.addresses;

    // The system's lookup cannot be interrupted, so it gets a thread that nobody has to wait for.
    const auto promise = std::make_shared<std::promise<std::vector<IpAddress>>>();
    lookup = {promise->get_future(), now + LOOKUP_LIFETIME};
    if (auto thread = Thread::start("mavo-dns", [promise, name] { promise->set_value(look_up(name)); }))
        thread->detach();
    else
        promise->set_value({});
    return lookup.addresses;
}

} // namespace mavo::net
