#pragma once

#include "net/transport.h"

#include <future>
#include <map>
#include <mutex>

namespace mavo::net {

/// The system's lookup of host names, with a deadline and a minute's memory, for any number of threads.
class Resolver {
public:
    HttpResult<std::vector<IpAddress>> resolve(const std::string& name, Deadline deadline);

private:
    struct Lookup {
        /// Empty when the name does not resolve.
        std::shared_future<std::vector<IpAddress>> addresses;
        std::chrono::steady_clock::time_point expiry;
    };

    std::shared_future<std::vector<IpAddress>> find_or_start(const std::string& name);

    std::mutex mutex_;
    std::map<std::string, Lookup> lookups_;
};

} // namespace mavo::net
